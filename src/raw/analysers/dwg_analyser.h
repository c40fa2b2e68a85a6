// AutoCAD DWG drawings.
#pragma once

#include "raw/raw_file_analyser.h"

namespace velmora {

// FileDWGAnalyser: own type 21.
class FileDWGAnalyser : public IRawFileAnalyser {
 public:
  FileDWGAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

}  // namespace velmora
