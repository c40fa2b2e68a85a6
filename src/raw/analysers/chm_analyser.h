// Compiled HTML help: the ITSF header and its section table give the file size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileCHMAnalyser: own type 11.
class FileCHMAnalyser : public IRawFileAnalyser {
 public:
  FileCHMAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& ChmFamily();

}  // namespace velmora
