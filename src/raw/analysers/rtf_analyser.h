// RTF documents: the brace that closes the document's outermost group ends the file.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileRTFAnalyser: own type 55.
class FileRTFAnalyser : public IRawFileAnalyser {
 public:
  FileRTFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& RtfFamily();

}  // namespace velmora
