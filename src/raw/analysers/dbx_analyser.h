// Outlook Express folders: the header holds the file size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileDBXAnalyser: own type 18.
class FileDBXAnalyser : public IRawFileAnalyser {
 public:
  FileDBXAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& OutlookExpressFamily();

}  // namespace velmora
