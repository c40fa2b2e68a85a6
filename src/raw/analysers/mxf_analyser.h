// MXF (SMPTE 377), the container of professional and broadcast cameras: a run of KLV
// triplets from the header partition to the footer partition and the random index pack.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_MXF = 107;

// FileMXFAnalyser: own type 107.
class FileMXFAnalyser : public IRawFileAnalyser {
 public:
  FileMXFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& MxfFamily();

}  // namespace velmora
