// MP4 (ISO base media) files.
#pragma once

#include "raw/raw_file_analyser.h"

namespace velmora {

// FileMP4Analyser: own type 41.
class FileMP4Analyser : public IRawFileAnalyser {
 public:
  FileMP4Analyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

}  // namespace velmora
