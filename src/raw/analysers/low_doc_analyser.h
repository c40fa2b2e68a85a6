// Word documents of the versions before compound files (Word for DOS to Word 95 stand-alone files).
#pragma once

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

// FileLowDocAnalyser: own type 20.
class FileLowDocAnalyser : public IRawFileAnalyser {
 public:
  FileLowDocAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

}  // namespace velmora
