// The interface of the format analysers that prove and measure carved files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/raw_file_info.h"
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

 protected:
  int32_t typeId = -1;
};

}  // namespace velmora
