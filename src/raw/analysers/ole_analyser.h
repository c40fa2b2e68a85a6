// Compound documents (Word, Excel, PowerPoint, Visio and the rest).
#pragma once

#include "raw/raw_file_analyser.h"

namespace velmora {

// FileOLEAnalyser: own type 43.
class FileOLEAnalyser : public IRawFileAnalyser {
 public:
  FileOLEAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

}  // namespace velmora
