// RIFF files (WAVE, AVI, animated cursors, Corel): the form type chooses the type, the RIFF size the length.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_WEBP = 93;

// FileRIFFAnalyser: own type 54.
class FileRIFFAnalyser : public IRawFileAnalyser {
 public:
  FileRIFFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& RiffFamily();

}  // namespace velmora
