// The file type box that begins every ISO base media file (MP4, QuickTime with ftyp, 3GPP,
// iTunes audio, HEIF and AVIF pictures): BE32 size, "ftyp", the major brand, a BE32 minor
// version, then compatible brands of 4 bytes each to the end of the box. Brands are four
// printable ASCII characters ("isom", "mp41", "qt  ", "heic", "XAVC", "CAEP").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "raw/analysers/analyser_util.h"

namespace velmora {

struct FtypBox {
  uint32_t size = 0;
  std::string_view majorBrand;               // points into the parsed sector
  std::vector<std::string_view> compatible;  // the compatible brands that lie in the sector
};

// The ftyp box at the start of `sector`, or nullopt when the bytes are not one: a size of
// 16 to 4096 bytes that the brands fill exactly, and printable brands.
std::optional<FtypBox> ParseFtyp(ByteSpan sector);

// Whether `ftyp` names `brand` as its major or one of its compatible brands.
bool HasBrand(const FtypBox& ftyp, std::string_view brand);

}  // namespace velmora
