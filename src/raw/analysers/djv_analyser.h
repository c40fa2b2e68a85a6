// DjVu documents: one IFF85 FORM chunk whose size ends the file.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_djv: own type 82.
class FileAnalyser_djv : public IRawFileAnalyser {
 public:
  FileAnalyser_djv();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& DjvuFamily();

}  // namespace velmora
