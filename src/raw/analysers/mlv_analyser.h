// Magic Lantern video.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_mlv: own type 80.
class FileAnalyser_mlv : public IRawFileAnalyser {
 public:
  FileAnalyser_mlv();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  // Tests only the header block's size and file numbers, not the "MLVI" bytes, so the signature
  // must have matched first.
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  // When this returns 0, info.length is left as it was.
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& MagicLanternFamily();

}  // namespace velmora
