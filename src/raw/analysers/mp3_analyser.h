// MP3 audio behind an ID3v2 tag (versions 2.2 to 2.4).
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileMP3Analyser: own type 40.
class FileMP3Analyser : public IRawFileAnalyser {
 public:
  FileMP3Analyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& Mp3Family();

}  // namespace velmora
