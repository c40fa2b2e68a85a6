// ZIP archives: a walk over local headers, the central directory and the end record.
#pragma once

#include "raw/raw_file_analyser.h"
#include "raw/raw_type_registration.h"

namespace velmora {

// FileZIPAnalyser: own type 67.
class FileZIPAnalyser : public IRawFileAnalyser {
 public:
  FileZIPAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& ZipFamily();

}  // namespace velmora
