// RAR archives of format versions 1.5 to 4: a walk over the blocks after the marker.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileRARAnalyser: own type 53.
class FileRARAnalyser : public IRawFileAnalyser {
 public:
  FileRARAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& RarFamily();

}  // namespace velmora
