// EPS files: with the DOS binary header (its sections give the size) and as plain text
// (through the "%%EOF" line).
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileEPSAnalyser: own type 24.
class FileEPSAnalyser : public IRawFileAnalyser {
 public:
  FileEPSAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& EpsFamily();

}  // namespace velmora
