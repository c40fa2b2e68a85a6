// POSIX (ustar) and GNU tar archives: a walk over the 512-byte member headers.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileTARAnalyser: own type 58.
class FileTARAnalyser : public IRawFileAnalyser {
 public:
  FileTARAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& TarFamily();

}  // namespace velmora
