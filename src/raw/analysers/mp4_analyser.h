// ISO base media files that begin with a file type box: MP4 clips of every brand cameras and
// phones write, iTunes audio, and HEIF and AVIF pictures.
#pragma once

#include "raw/analysers/ftyp_box.h"
#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_3GP = 1;
inline constexpr int32_t RAW_TYPE_QUICKTIME = 39;
inline constexpr int32_t RAW_TYPE_MP4 = 41;
inline constexpr int32_t RAW_TYPE_M4A = 90;
inline constexpr int32_t RAW_TYPE_HEIC = 91;
inline constexpr int32_t RAW_TYPE_AVIF = 92;
inline constexpr int32_t RAW_TYPE_CR3 = 106;

// The type a file of this file type box is listed as, by its major brand (and, for AVIF,
// its compatible brands): "qt  " QuickTime, "3gp*"/"3g2*" 3GPP, "M4A " iTunes audio, "crx "
// Canon raw, the HEIF and AVIF brands their pictures, any other brand an MP4 clip.
int32_t IsoBaseMediaType(const FtypBox& ftyp);

// FileMP4Analyser: own type 41.
class FileMP4Analyser : public IRawFileAnalyser {
 public:
  FileMP4Analyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& Mp4Family();

}  // namespace velmora
