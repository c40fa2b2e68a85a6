// Flash video.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_flv: own type 73.
class FileAnalyser_flv : public IRawFileAnalyser {
 public:
  FileAnalyser_flv();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  // Returns 0 and leaves info.length alone when a nonzero previous-tag-size field disagrees with
  // the tag before it, or when the bytes run out inside a tag.
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& FlashVideoFamily();

}  // namespace velmora
