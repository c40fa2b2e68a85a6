#include "raw/analysers/png_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Chunks are a BE32 data length, a 4-byte type, the data and a 4-byte CRC. A chunk or a
// position of 20 MiB + 1 or more is taken for damage rather than a picture.
constexpr int64_t CHUNK_LIMIT = 20971521;
constexpr int64_t SIGNATURE_SIZE = 8;
constexpr int64_t CHUNK_OVERHEAD = 12;

struct ChunkHead {
  uint32_t length;
  uint32_t type;
};

std::optional<ChunkHead> ReadChunkHead(ByteWindowReader& reader, int64_t pos) {
  const uint8_t* p = reader.GetBytes(pos, 8);
  if (p == nullptr) return std::nullopt;
  const ByteSpan head(p, 8);
  return ChunkHead{*ReadBE32(head, 0), *ReadBE32(head, 4)};
}

constexpr uint32_t FourCc(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

}  // namespace

FilePNGAnalyser::FilePNGAnalyser() { typeId = RAW_TYPE_PNG; }

void FilePNGAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x89PNG\r\n\x1A\n"), this);
}

int32_t FilePNGAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = RAW_TYPE_PNG;
  return 1;
}

// Walks the chunks from IHDR to the end of IEND. An oversized chunk after the picture data
// (IHDR and IDAT seen) is taken for the start of something else, and the file ends there.
int32_t FilePNGAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* h = reader.GetBytes(0, 24);
  if (h == nullptr) return 0;
  const ByteSpan header(h, 24);
  if (!HasBytesAt(header, 12, "IHDR") || ReadBE32(header, 16).value_or(0) == 0 ||
      ReadBE32(header, 20).value_or(0) == 0)
    return 0;
  bool ihdrSeen = true;
  bool idatSeen = false;
  bool iendSeen = false;
  int64_t pos = SIGNATURE_SIZE + CHUNK_OVERHEAD + *ReadBE32(header, 8);
  while (!iendSeen) {
    if (pos >= CHUNK_LIMIT) return 0;
    const auto chunk = ReadChunkHead(reader, pos);
    if (!chunk) return 0;
    if (chunk->length >= CHUNK_LIMIT) {
      if (ihdrSeen && idatSeen) break;
      return 0;
    }
    ihdrSeen = ihdrSeen || chunk->type == FourCc("IHDR");
    idatSeen = idatSeen || chunk->type == FourCc("IDAT");
    iendSeen = chunk->type == FourCc("IEND");
    pos += CHUNK_OVERHEAD + chunk->length;
  }
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& PngFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_PNG, RawCategory::Graphics, 14, u"Portable Network Graphic file(.png)", u"PNG", 138},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_PNG};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FilePNGAnalyser>, RAW_TYPE_PNG, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"png", types, analysers};
  return family;
}

}  // namespace velmora
