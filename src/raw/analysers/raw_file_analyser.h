// The interface of the format analysers that prove and measure carved files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class CRAWSearchController;
class IRawFileAnalyser;

// One row of the signature table: `signature` must stand at byte `offset` of a sector for
// `analyser` to be asked about it.
struct SignatureEntry {
  std::string signature;  // may contain zero bytes
  IRawFileAnalyser* analyser = nullptr;
  int32_t offset = 0;
};

class IRawFileAnalyser {
 public:
  virtual ~IRawFileAnalyser() = default;
  // Appends this analyser's signature entries, in the order they are to be tried.
  virtual void AddSignatures(std::vector<SignatureEntry>& table) = 0;
  // Works out info.length by reading from `device` at info.startSector. Returns 1 by default.
  virtual int32_t MeasureLength(CRawFileInfo& /*info*/, IStorageDev* /*device*/) { return 1; }
  // Given the 512 bytes of a sector whose signature matched: non-zero claims the sector,
  // setting info.typeId and, where the header tells it, info.length.
  virtual int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info,
                              CRAWSearchController* controller) = 0;

  int32_t GetTypeId() const { return typeId; }

  // Takes the scan's carving settings (the size limit and whether pieces are followed); an
  // analyser made without a scan keeps the defaults.
  void UseScanOptions(const ScanOptions& options) {
    rawMaxFileSize_ = options.rawMaxFileSize;
    rawPieceSearch_ = options.rawPieceSearch != 0;
  }
  // The upper bound for files whose end cannot be seen.
  int64_t RawMaxFileSize() const { return rawMaxFileSize_; }
  // Whether a file whose data holds another file's bytes is followed through its pieces.
  bool RawPieceSearch() const { return rawPieceSearch_; }

 protected:
  int32_t typeId = -1;

 private:
  int64_t rawMaxFileSize_ = DEFAULT_RAW_MAX_FILE_SIZE;
  bool rawPieceSearch_ = true;
};

}  // namespace velmora
