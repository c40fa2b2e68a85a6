#include "raw/analysers/mpf_index.h"

#include <algorithm>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/tiff_extent_walk.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// The APP2 segment: FF E2, its BE16 length, "MPF" 00, then a TIFF header (byte order, 42, the
// offset of the MP Index IFD) whose offsets count from that header. In the IFD, tag B001 gives
// the number of pictures and tag B002 (UNDEFINED, 16 bytes per picture) their entries: the
// attributes (32-bit), the size (32-bit), the offset (32-bit, from the TIFF header; 0 for the
// first picture) and two dependent picture numbers (16-bit each).
constexpr int32_t HEAD = 64 * 1024;  // the segments before the first scan lie in here
constexpr uint16_t TAG_MP_ENTRY = 0xB002;
constexpr size_t ENTRY_SIZE = 16;
constexpr uint32_t MAX_PICTURES = 64;

// Where the MPF TIFF header lies: the first APP2 "MPF" segment before the first scan.
std::optional<size_t> FindMpfHeader(ByteSpan head) {
  size_t pos = 2;  // after the start-of-image marker
  while (InBounds(head.size(), pos, 4) && head[pos] == 0xFF) {
    const uint8_t marker = head[pos + 1];
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan or end: no index
    const uint16_t length = ReadBE16(head, pos + 2).value_or(0);
    if (length < 2) return std::nullopt;
    if (marker == 0xE2 && HasBytesAt(head, pos + 4, SignatureBytes("MPF\0"))) return pos + 8;
    pos += 2 + size_t{length};
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> MultiPictureEnd(IStorageDev* device, int64_t startSector, int64_t pictureLength) {
  RangeReader reader(device, startSector);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(HEAD, pictureLength)));
  const int32_t read = reader.ReadRange(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
  if (read < 4) return std::nullopt;
  const ByteSpan head(bytes.data(), static_cast<size_t>(read));
  const auto base = FindMpfHeader(head);
  if (!base) return std::nullopt;
  const ByteSpan tiff = head.subspan(*base);
  const auto order = TiffOrderOf(tiff, 0);
  if (!order || TiffU16(tiff, 2, *order) != 42) return std::nullopt;
  const uint32_t ifd = TiffU32(tiff, 4, *order);
  if (!InBounds(tiff.size(), ifd, 2)) return std::nullopt;
  const uint16_t count = TiffU16(tiff, ifd, *order);
  std::optional<ByteSpan> entries;
  for (uint16_t i = 0; i < count; ++i) {
    const auto e = SubSpan(tiff, size_t{ifd} + 2 + size_t{i} * 12, 12);
    if (!e) return std::nullopt;
    if (TiffU16(*e, 0, *order) != TAG_MP_ENTRY) continue;
    const uint32_t length = TiffU32(*e, 4, *order);
    if (length % ENTRY_SIZE != 0 || length / ENTRY_SIZE > MAX_PICTURES || length <= ENTRY_SIZE)
      return std::nullopt;
    entries = SubSpan(tiff, TiffU32(*e, 8, *order), length);
    if (!entries) return std::nullopt;
  }
  if (!entries) return std::nullopt;
  int64_t end = pictureLength;
  for (size_t i = 1; i < entries->size() / ENTRY_SIZE; ++i) {
    const ByteSpan entry = entries->subspan(i * ENTRY_SIZE, ENTRY_SIZE);
    const uint32_t size = TiffU32(entry, 4, *order);
    const uint32_t offset = TiffU32(entry, 8, *order);
    if (size == 0 || offset == 0) return std::nullopt;
    const int64_t at = static_cast<int64_t>(*base) + offset;
    // Every further picture is a JPEG of its own, after the first.
    uint8_t soi[2] = {};
    if (at < pictureLength || reader.ReadRange(soi, at, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
      return std::nullopt;
    end = std::max(end, at + size);
  }
  if (end <= pictureLength) return std::nullopt;
  return end;
}

}  // namespace velmora
