#include "raw/analysers/gif_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Logical screen descriptor: width, height, packed flags at 10 (bit 7: a global colour table
// of 3 x 2^(n+1) bytes follows, n = the low three bits), background, aspect; 13 bytes with
// the signature. Then blocks: 21 (extension: label, sub-blocks), 2C (image: 9-byte
// descriptor, optional local table, LZW code size, sub-blocks), 3B (trailer).
constexpr int64_t SCREEN_END = 13;
constexpr uint8_t EXTENSION = 0x21;
constexpr uint8_t IMAGE = 0x2C;
constexpr int64_t IMAGE_SEARCH = 512;  // how far past the extensions an image must start

class GifWalk {
 public:
  GifWalk(ByteWindowReader& reader, int64_t limit) : reader_(reader), limit_(limit) {}

  std::optional<uint8_t> ByteAt(int64_t pos) {
    if (pos > limit_) return std::nullopt;
    const uint8_t* p = reader_.GetBytes(pos, 1);
    if (p == nullptr) return std::nullopt;
    return *p;
  }

  // Data sub-blocks end with a zero-length block. Returns the position after it.
  std::optional<int64_t> SkipSubBlocks(int64_t pos) {
    while (true) {
      const auto size = ByteAt(pos);
      if (!size) return std::nullopt;
      if (*size == 0) return pos + 1;
      pos += *size + 1;
    }
  }

  static int64_t ColourTableSize(uint8_t flags) { return 3 * (int64_t{2} << (flags & 7)); }

 private:
  ByteWindowReader& reader_;
  int64_t limit_;
};

// One round of the block loop: the extensions, the search for the image, the image. Returns
// the position after the image, or nullopt to give up.
std::optional<int64_t> WalkImage(GifWalk& walk, int64_t pos) {
  for (auto b = walk.ByteAt(pos); b && *b == EXTENSION; b = walk.ByteAt(pos)) {
    const auto next = walk.SkipSubBlocks(pos + 2);
    if (!next) return std::nullopt;
    pos = *next;
  }
  int64_t found = 0;
  for (;; ++found) {
    if (found > IMAGE_SEARCH) return std::nullopt;
    const auto b = walk.ByteAt(pos + found);
    if (!b) return std::nullopt;
    if (*b == IMAGE) break;
  }
  pos += found + 9;
  const auto flags = walk.ByteAt(pos);
  if (!flags) return std::nullopt;
  pos += 1;
  if ((*flags & 0x80) != 0) pos += GifWalk::ColourTableSize(*flags);
  return walk.SkipSubBlocks(pos + 1);
}

}  // namespace

FileGIFAnalyser::FileGIFAnalyser() { typeId = 27; }

void FileGIFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("GIF87a"), this);
  AddSignature(table, SignatureBytes("GIF89a"), this);
}

int32_t FileGIFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes("GIF87a")) && !HasBytesAt(s, 0, SignatureBytes("GIF89a"))) return 0;
  info.typeId = 27;
  return 1;
}

// Walks extensions and images to the trailer; the file ends after the byte that stops the
// loop (3B in a sound file). Positions past the size limit count as unreadable.
int32_t FileGIFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  GifWalk walk(reader, RawMaxFileSize());
  const auto screenFlags = walk.ByteAt(10);
  if (!screenFlags) return 0;
  int64_t pos = SCREEN_END;
  if ((*screenFlags & 0x80) != 0) pos += GifWalk::ColourTableSize(*screenFlags);
  while (true) {
    const auto b = walk.ByteAt(pos);
    if (!b) return 0;
    if (*b != EXTENSION && *b != IMAGE) break;
    const auto next = WalkImage(walk, pos);
    if (!next) return 0;
    pos = *next;
    if (!walk.ByteAt(pos)) break;
  }
  info.length = pos + 1;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& GifFamily() {
  static constexpr RawTypeDecl types[] = {
      {27, RawCategory::Graphics, 11, u"GIF graphics file(.gif)", u"GIF", 135},
  };
  static constexpr int32_t served0[] = {27};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileGIFAnalyser>, 27, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"gif", types, analysers};
  return family;
}

}  // namespace velmora
