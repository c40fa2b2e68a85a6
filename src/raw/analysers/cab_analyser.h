// Microsoft cabinet archives: the CFHEADER holds the cabinet size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileCABAnalyser: keeps the base's own type -1.
class FileCABAnalyser : public IRawFileAnalyser {
 public:
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& CabinetFamily();

}  // namespace velmora
