// Ogg streams (audio, Theora video).
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_OPUS = 105;

// FileAnalyser_ogg: own type 74.
class FileAnalyser_ogg : public IRawFileAnalyser {
 public:
  FileAnalyser_ogg();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& OggFamily();

}  // namespace velmora
