// Outlook personal folders: the header holds the file size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FilePSTAnalyser: own type 51.
class FilePSTAnalyser : public IRawFileAnalyser {
 public:
  FilePSTAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& OutlookFamily();

}  // namespace velmora
