// Fujifilm raw pictures (.raf): a header of their own that gives the offsets and lengths of
// the file's three sections.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_RAF = 115;

// FileRAFAnalyser: own type 115.
class FileRAFAnalyser : public IRawFileAnalyser {
 public:
  FileRAFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& RafFamily();

}  // namespace velmora
