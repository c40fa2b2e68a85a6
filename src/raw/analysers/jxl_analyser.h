// JPEG XL pictures in their container (.jxl): a signature box, then ISO-style boxes.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_JXL = 108;

// FileJXLAnalyser: own type 108.
class FileJXLAnalyser : public IRawFileAnalyser {
 public:
  FileJXLAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& JxlFamily();

}  // namespace velmora
