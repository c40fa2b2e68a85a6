// AAC audio in ADTS frames (.aac), as recorders, radios and ffmpeg write raw AAC.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_AAC = 104;

// FileAACAnalyser: own type 104.
class FileAACAnalyser : public IRawFileAnalyser {
 public:
  FileAACAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& AacFamily();

}  // namespace velmora
