// OneNote sections: recognised by their file GUID, carved a fixed 1 MiB.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileONEAnalyser: own type 44.
class FileONEAnalyser : public IRawFileAnalyser {
 public:
  FileONEAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& OneNoteFamily();

}  // namespace velmora
