// JPEG pictures (JFIF, Exif and plain): a marker walk to the baseline scan, then the first end-of-image
// marker.
#pragma once

#include "raw/raw_file_analyser.h"

namespace velmora {

// FileJPGAnalyser: own type 32.
class FileJPGAnalyser : public IRawFileAnalyser {
 public:
  FileJPGAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

}  // namespace velmora
