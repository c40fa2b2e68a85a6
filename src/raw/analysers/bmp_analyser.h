// Windows bitmaps: the file header holds the file size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileBMPAnalyser: keeps the base's own type -1.
class FileBMPAnalyser : public IRawFileAnalyser {
 public:
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& BmpFamily();

}  // namespace velmora
