// AMR narrow-band audio.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_amr: own type 81.
class FileAnalyser_amr : public IRawFileAnalyser {
 public:
  FileAnalyser_amr();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  // Adds up frame sizes from byte 6 until a header is invalid or the device ends; a total under
  // 512 bytes is refused.
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& AmrFamily();

}  // namespace velmora
