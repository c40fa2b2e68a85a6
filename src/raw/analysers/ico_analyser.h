// Icon and cursor resource files: the size is the directory plus every image it lists.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileICOAnalyser: own type 31.
class FileICOAnalyser : public IRawFileAnalyser {
 public:
  FileICOAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& IconFamily();

}  // namespace velmora
