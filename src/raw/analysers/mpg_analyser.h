// MPEG program streams (.mpg, DVD .vob): a walk over pack headers and packets to the end code.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileMPGAnalyser: own type 86.
class FileMPGAnalyser : public IRawFileAnalyser {
 public:
  FileMPGAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& MpegFamily();

}  // namespace velmora
