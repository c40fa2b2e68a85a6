// Access (Jet) databases: pages of 2048 bytes while their page type byte stays a Jet page type.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileMDBAnalyser: own type 36.
class FileMDBAnalyser : public IRawFileAnalyser {
 public:
  FileMDBAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& AccessFamily();

}  // namespace velmora
