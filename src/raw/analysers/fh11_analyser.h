// FreeHand 10/11 drawings: they end at the Decode trailer.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileFH11Analyser: own type 26.
class FileFH11Analyser : public IRawFileAnalyser {
 public:
  FileFH11Analyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& FreehandFamily();

}  // namespace velmora
