// Flash movies: the header's (uncompressed) length, confirmed by the End tag or the zlib stream.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileSWFAnalyser: own type 57.
class FileSWFAnalyser : public IRawFileAnalyser {
 public:
  FileSWFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& FlashFamily();

}  // namespace velmora
