// Canon CRW camera raw pictures (CIFF heap).
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileCRWAnalyser: own type 15.
class FileCRWAnalyser : public IRawFileAnalyser {
 public:
  FileCRWAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& CanonCrwFamily();

}  // namespace velmora
