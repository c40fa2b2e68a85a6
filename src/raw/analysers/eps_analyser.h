// EPS files with the DOS binary header: the sections it lists give the size.
#pragma once

#include "raw/raw_file_analyser.h"

namespace velmora {

// FileEPSAnalyser: own type 24.
class FileEPSAnalyser : public IRawFileAnalyser {
 public:
  FileEPSAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

}  // namespace velmora
