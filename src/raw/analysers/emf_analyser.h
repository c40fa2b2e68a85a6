// Enhanced metafiles: the EMR_HEADER record holds the file size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileEMFAnalyser: own type 23.
class FileEMFAnalyser : public IRawFileAnalyser {
 public:
  FileEMFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& EmfFamily();

}  // namespace velmora
