// bzip2 files: one or more streams, each measured by decompressing it with libbz2.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileBZ2Analyser: own type 87.
class FileBZ2Analyser : public IRawFileAnalyser {
 public:
  FileBZ2Analyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& Bzip2Family();

}  // namespace velmora
