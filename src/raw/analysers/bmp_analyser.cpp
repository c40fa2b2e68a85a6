#include "raw/analysers/bmp_analyser.h"

#include <algorithm>
#include <optional>

#include "raw/analysers/analyser_util.h"

namespace velmora {

// BITMAPFILEHEADER: "BM", file size (32-bit at 2), two reserved 16-bit words (6, 8), pixel
// offset (10); then the info header, whose own size at 14 names its version: 40 for
// BITMAPINFOHEADER, 124 for BITMAPV5HEADER.
void FileBMPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("BM"), this);
}

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;
// A file size this far past what the headers prove is taken as written by a tool that pads
// (some add a few bytes); farther, as a damaged field.
constexpr uint64_t SIZE_SLACK = uint64_t{64} * 1024;

// What the headers prove the file holds: the pixel array's end (rows of width x bits per
// pixel, padded to 4 bytes, times |height|; for compressed pictures the image size field),
// and for a V5 header its colour profile's end (offset at 112, size at 116 of the info
// header, counted from the info header's start). nullopt when the fields do not add up.
std::optional<uint64_t> ProvenSize(ByteSpan s, uint32_t infoSize) {
  const auto pixelOffset = ReadLE32(s, 10);
  const auto width = ReadLE32(s, 18);
  const auto height = ReadLE32(s, 22);
  const auto bitsPerPixel = ReadLE16(s, 28);
  const auto compression = ReadLE32(s, 30);
  const auto imageSize = ReadLE32(s, 34);
  if (!pixelOffset || !width || !height || !bitsPerPixel || !compression || !imageSize) return std::nullopt;
  const int64_t w = static_cast<int32_t>(*width);
  const int64_t h = static_cast<int32_t>(*height);
  uint64_t pixelBytes = *imageSize;
  if (*compression == BI_RGB || *compression == BI_BITFIELDS || *compression == BI_ALPHABITFIELDS) {
    if (w <= 0 || h == 0 || *bitsPerPixel == 0) return std::nullopt;
    const auto rowBits = CheckedMul<uint64_t>(static_cast<uint64_t>(w), *bitsPerPixel);
    if (!rowBits) return std::nullopt;
    const uint64_t stride = (*rowBits + 31) / 32 * 4;
    const auto all = CheckedMul<uint64_t>(stride, static_cast<uint64_t>(h < 0 ? -h : h));
    if (!all) return std::nullopt;
    pixelBytes = *all;
  } else if (pixelBytes == 0) {
    return std::nullopt;
  }
  auto proven = CheckedAdd<uint64_t>(*pixelOffset, pixelBytes);
  if (!proven) return std::nullopt;
  if (infoSize == 124) {
    const auto profileOffset = ReadLE32(s, 14 + 112);
    const auto profileSize = ReadLE32(s, 14 + 116);
    if (profileOffset && profileSize && *profileSize > 0) {
      const uint64_t profileEnd = uint64_t{14} + *profileOffset + *profileSize;
      proven = std::max(*proven, profileEnd);
    }
  }
  return proven;
}

}  // namespace

int32_t FileBMPAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint32_t infoSize = ReadLE32(s, 14).value_or(0);
  if (ReadLE16(s, 6).value_or(1) != 0 || ReadLE16(s, 8).value_or(1) != 0 ||
      (infoSize != 40 && infoSize != 124)) {
    info.length = 0;
    return 0;
  }
  info.typeId = 8;
  // The size field, unless it is missing or claims far more than the headers prove (a
  // damaged field would otherwise make the picture run on over the files after it).
  const uint64_t fileSize = ReadLE32(s, 2).value_or(0);
  const std::optional<uint64_t> proven = ProvenSize(s, infoSize);
  info.length = static_cast<int64_t>(proven && (fileSize == 0 || fileSize > *proven + SIZE_SLACK)
                                         ? std::min<uint64_t>(*proven, UINT32_MAX)
                                         : fileSize);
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
