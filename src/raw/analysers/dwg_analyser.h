// AutoCAD DWG drawings: R2004 files by the copy of their file header at the end, R13 to
// R2000 files by their section locators.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileDWGAnalyser: own type 21.
class FileDWGAnalyser : public IRawFileAnalyser {
 public:
  FileDWGAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& DwgFamily();

}  // namespace velmora
