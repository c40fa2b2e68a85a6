// 7z archives: the start header names the next header's offset and size, which end the file.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// File7zAnalyser: own type 68.
class File7zAnalyser : public IRawFileAnalyser {
 public:
  File7zAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& SevenZipFamily();

}  // namespace velmora
