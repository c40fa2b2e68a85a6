// FL Studio projects: an FLhd chunk of 6 bytes, then the FLdt chunk whose size ends the file.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_flp: own type 84.
class FileAnalyser_flp : public IRawFileAnalyser {
 public:
  FileAnalyser_flp();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& FruityLoopFamily();

}  // namespace velmora
