// 3GPP and 3GPP2 (ISO base media) files.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// File3GPAnalyser: keeps the base's own type -1.
class File3GPAnalyser : public IRawFileAnalyser {
 public:
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& Iso3gpFamily();

}  // namespace velmora
