#include "raw/analysers/bmp_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// BITMAPFILEHEADER: "BM", file size (32-bit at 2), two reserved 16-bit words (6, 8), pixel
// offset (10); then the info header, whose own size at 14 names its version: 40 for
// BITMAPINFOHEADER, 124 for BITMAPV5HEADER.
void FileBMPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("BM"), this);
}

int32_t FileBMPAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint32_t infoSize = ReadLE32(s, 14).value_or(0);
  if (ReadLE16(s, 6).value_or(1) != 0 || ReadLE16(s, 8).value_or(1) != 0 ||
      (infoSize != 40 && infoSize != 124)) {
    info.length = 0;
    return 0;
  }
  info.typeId = 8;
  info.length = ReadLE32(s, 2).value_or(0);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& BmpFamily() {
  static constexpr RawTypeDecl types[] = {
      {8, RawCategory::Graphics, 3, u"Bitmap file(.bmp)", u"BMP", 124},
  };
  static constexpr int32_t served0[] = {8};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileBMPAnalyser>, -1, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"bmp", types, analysers};
  return family;
}

}  // namespace velmora
