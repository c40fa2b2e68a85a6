#include "raw/analysers/tiff_files.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/tiff_field_type.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

constexpr uint16_t TAG_EXIF_IFD = 34665;
constexpr uint16_t TAG_MAKE = 271;
constexpr size_t IFD_ENTRY_SIZE = 12;

struct IfdSearch {
  std::optional<uint32_t> value;    // the tag's value when found
  std::optional<uint32_t> exifIfd;  // the Exif IFD's offset when IFD0 names it
  std::optional<uint32_t> nextIfd;  // the offset after the entries, when it lies inside
};

// Visits the entries of the IFD at `offset` while they lie inside `data`.
IfdSearch SearchIfd(ByteSpan data, uint32_t offset, uint16_t tag) {
  IfdSearch result;
  const auto count = ReadLE16(data, offset);
  if (!count) return result;
  const size_t first = static_cast<size_t>(offset) + 2;
  for (size_t i = 0; i < *count; ++i) {
    const auto entry = SubSpan(data, first + i * IFD_ENTRY_SIZE, IFD_ENTRY_SIZE);
    if (!entry) return result;
    const uint16_t entryTag = ReadLE16(*entry, 0).value_or(0);
    const uint32_t value = ReadLE32(*entry, 8).value_or(0);
    if (entryTag == tag && !result.value) result.value = value;
    if (entryTag == TAG_EXIF_IFD) result.exifIfd = value;
  }
  result.nextIfd = ReadLE32(data, first + *count * IFD_ENTRY_SIZE);
  return result;
}

}  // namespace

std::optional<uint32_t> FindTiffTag(ByteSpan data, uint16_t tag) {
  const auto ifd0 = ReadLE32(data, 4);
  if (!ifd0 || !InBounds(data.size(), *ifd0, 2)) return std::nullopt;
  const IfdSearch first = SearchIfd(data, *ifd0, tag);
  if (first.value) return first.value;
  if (first.exifIfd) {
    const IfdSearch exif = SearchIfd(data, *first.exifIfd, tag);
    if (exif.value) return exif.value;
  }
  if (first.nextIfd && *first.nextIfd != 0) return SearchIfd(data, *first.nextIfd, tag).value;
  return std::nullopt;
}

TiffFiles::TiffFiles(int32_t ownType) { typeId = ownType; }

void TiffFiles::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("II*\0"), this);
}

// CR2 files carry "CR" and major version 2 right after the TIFF header (at 8). The other
// raw types are told by a Make tag reachable inside the first sector; without one the
// sector is still claimed, and the record keeps the type it had (its maker may lie deeper,
// where only the measuring walk looks).
int32_t TiffFiles::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (typeId == 69) {
    if (!HasBytesAt(s, 0, SignatureBytes("II*\0\x10"))) return 0;
    if (s[8] == 'C' && s[9] == 'R' && s[10] == 2) info.typeId = 69;
    return 1;
  }
  if (!HasBytesAt(s, 0, SignatureBytes("II*\0")) || ReadLE32(s, 4).value_or(0) < 8) return 0;
  if (FindTiffTag(s, TAG_MAKE)) info.typeId = typeId;
  return 1;
}

namespace {

// The extent walk over a raw file's IFD tree. Every IFD is read on its own (up to 8192
// bytes); the values that lie outside the IFD raise the extent, and so do the picture parts
// that the offset/length tag pairs name: strips (273/279), tiles (324/325), the JPEG preview
// (513/514), and the HD Photo image and alpha planes (48320/48321, 48322/48323). SubIFDs
// (330), Kodak's (33424) and the Exif IFD (34665) are children.
constexpr size_t IFD_READ = 8192;
constexpr int MAX_DEPTH = 5;
constexpr int MAX_CHAIN = 16;
constexpr uint32_t MAX_CHILDREN = 32;
constexpr uint32_t MAX_PAIRS = 2048;
// Every IFD read counts against one budget: 32 children per tag at five levels would
// otherwise allow billions of visits in a file whose SubIFDs all name each other.
constexpr int MAX_IFD_VISITS = 512;

constexpr uint16_t TAG_STRIP_OFFSETS = 273;
constexpr uint16_t TAG_STRIP_COUNTS = 279;
constexpr uint16_t TAG_TILE_OFFSETS = 324;
constexpr uint16_t TAG_TILE_COUNTS = 325;
constexpr uint16_t TAG_JPEG_OFFSET = 513;
constexpr uint16_t TAG_JPEG_LENGTH = 514;
constexpr uint16_t TAG_IMAGE_OFFSET = 48320;
constexpr uint16_t TAG_IMAGE_COUNT = 48321;
constexpr uint16_t TAG_ALPHA_OFFSET = 48322;
constexpr uint16_t TAG_ALPHA_COUNT = 48323;
constexpr uint16_t TYPE_LONG = 4;

bool IsChildTag(uint16_t tag) { return tag == 330 || tag == 33424 || tag == TAG_EXIF_IFD; }

struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};

class ExtentWalk {
 public:
  explicit ExtentWalk(RangeReader& reader) : reader_(reader) {}

  // The extent of the IFD at `offset`, or nullopt when the IFD is invalid.
  std::optional<int64_t> Extent(uint32_t offset, int depth, int chain);

 private:
  std::optional<int64_t> Children(const IfdEntry& e, int depth);
  std::optional<int64_t> ArrayExtent(const std::optional<IfdEntry>& offsets,
                                     const std::optional<IfdEntry>& counts);
  std::optional<std::vector<uint32_t>> ReadLongs(uint32_t at, uint32_t count);

  RangeReader& reader_;
  int visits_ = 0;
};

int PairSlot(uint16_t tag) {
  switch (tag) {
    case TAG_STRIP_OFFSETS:
      return 0;
    case TAG_STRIP_COUNTS:
      return 1;
    case TAG_TILE_OFFSETS:
      return 2;
    case TAG_TILE_COUNTS:
      return 3;
    case TAG_JPEG_OFFSET:
      return 4;
    case TAG_JPEG_LENGTH:
      return 5;
    default:
      return -1;
  }
}

std::optional<std::vector<uint32_t>> ExtentWalk::ReadLongs(uint32_t at, uint32_t count) {
  std::vector<uint8_t> bytes(size_t{count} * 4);
  if (count == 0) return std::vector<uint32_t>();
  if (reader_.ReadRange(bytes.data(), at, static_cast<int32_t>(bytes.size())) !=
      static_cast<int32_t>(bytes.size()))
    return std::nullopt;
  std::vector<uint32_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = *ReadLE32(bytes, size_t{i} * 4);
  return values;
}

std::optional<int64_t> ExtentWalk::Children(const IfdEntry& e, int depth) {
  const auto offsets = ReadLongs(e.value, std::min(e.count, MAX_CHILDREN));
  if (!offsets) return std::nullopt;
  int64_t extent = 0;
  for (const uint32_t child : *offsets) {
    const auto childExtent = Extent(child, depth + 1, 0);
    if (!childExtent) return std::nullopt;
    extent = std::max(extent, *childExtent);
  }
  return extent;
}

// Strip or tile arrays: both LONG and of equal length; the greatest offset + count over the
// first 2048 pairs. Neither present: nothing to add.
std::optional<int64_t> ExtentWalk::ArrayExtent(const std::optional<IfdEntry>& offsets,
                                               const std::optional<IfdEntry>& counts) {
  if (!offsets && !counts) return 0;
  if (!offsets || !counts || offsets->type != TYPE_LONG || counts->type != TYPE_LONG ||
      offsets->count != counts->count)
    return std::nullopt;
  const uint32_t n = std::min(offsets->count, MAX_PAIRS);
  const auto o = ReadLongs(offsets->value, n);
  const auto c = ReadLongs(counts->value, n);
  if (!o || !c) return std::nullopt;
  int64_t extent = 0;
  for (uint32_t i = 0; i < n; ++i) extent = std::max(extent, int64_t{(*o)[i]} + (*c)[i]);
  return extent;
}

std::optional<int64_t> ExtentWalk::Extent(uint32_t offset, int depth, int chain) {
  if (depth >= MAX_DEPTH || chain > MAX_CHAIN || offset <= 7 || ++visits_ > MAX_IFD_VISITS)
    return std::nullopt;
  std::vector<uint8_t> ifd(IFD_READ);
  const int32_t got = reader_.ReadRange(ifd.data(), offset, static_cast<int32_t>(IFD_READ));
  if (got < 2) return std::nullopt;
  const ByteSpan data(ifd.data(), static_cast<size_t>(got));
  const size_t n = std::min<size_t>(*ReadLE16(data, 0), (static_cast<size_t>(got) - 2) / 12);
  if (n == 0) return std::nullopt;

  int64_t extent = 0;
  uint32_t hdOffset = 0, hdCount = 0, alphaOffset = 0, alphaCount = 0;
  // Inline values of the single-value pairs: strip offset and count, tile offset and count,
  // JPEG offset and length.
  uint32_t single[6] = {};
  bool seen[6] = {};
  std::optional<IfdEntry> arrays[4];
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 2 + i * 12;
    const IfdEntry e{*ReadLE16(data, at), *ReadLE16(data, at + 2), *ReadLE32(data, at + 4),
                     *ReadLE32(data, at + 8)};
    const int64_t size = TiffTypeUnit(e.type) * e.count;
    if (size > 4) {
      const int64_t end = int64_t{e.value} + size;
      if (end == 0) return std::nullopt;
      extent = std::max(extent, end);
    }
    const int slot = PairSlot(e.tag);
    if (e.count == 1 && size <= 4) {
      // Type 13 (IFD) holds an offset like LONG does.
      uint32_t inlineValue = 0;
      if (e.type == 1) inlineValue = data[at + 8];
      if (e.type == 3) inlineValue = *ReadLE16(data, at + 8);
      if (e.type == 4 || e.type == 13) inlineValue = e.value;
      if (slot >= 0) {
        single[slot] = inlineValue;
        seen[slot] = true;
      }
      if (e.tag == TAG_IMAGE_OFFSET) hdOffset = inlineValue;
      if (e.tag == TAG_IMAGE_COUNT) hdCount = inlineValue;
      if (e.tag == TAG_ALPHA_OFFSET) alphaOffset = inlineValue;
      if (e.tag == TAG_ALPHA_COUNT) alphaCount = inlineValue;
      if (IsChildTag(e.tag)) {
        const auto child = Extent(inlineValue, depth + 1, 0);
        if (!child) return std::nullopt;
        extent = std::max(extent, *child);
      }
    } else if (e.count > 1) {
      if (slot >= 0 && slot < 4) arrays[slot] = e;
      if (IsChildTag(e.tag) && e.type == TYPE_LONG) {
        const auto children = Children(e, depth);
        if (!children) return std::nullopt;
        extent = std::max(extent, *children);
      }
    }
  }
  extent = std::max({extent, int64_t{alphaOffset} + alphaCount, int64_t{hdOffset} + hdCount,
                     int64_t{single[4]} + single[5]});
  for (int k = 0; k < 4; k += 2) {
    if (seen[k + 1] && single[k + 1] != 0 && single[k] != 0xFFFFFFFFu)
      extent = std::max(extent, int64_t{single[k]} + single[k + 1]);
  }
  const auto strips = ArrayExtent(arrays[0], arrays[1]);
  const auto tiles = ArrayExtent(arrays[2], arrays[3]);
  if (!strips || !tiles) return std::nullopt;
  extent = std::max({extent, *strips, *tiles});
  // The IFD itself (count, entries, next offset) is part of the file too.
  extent = std::max(extent, int64_t{offset} + 2 + static_cast<int64_t>(n) * 12 + 4);
  const uint32_t next = ReadLE32(data, 2 + n * 12).value_or(0);
  if (next != 0) {
    const auto nextExtent = Extent(next, depth, chain + 1);
    if (nextExtent) extent = std::max(extent, *nextExtent);
  }
  return extent;
}

// The raw file types told by the maker: Sony's SR2 comes only from the DSC-R1, its other raw
// files are ARW; Canon's raw files with a TIFF header other than CR2 are taken for DNG.
// Returns false when the file's first 2048 bytes cannot be read.
bool CorrectType(RangeReader& reader, CRawFileInfo& info) {
  constexpr size_t HEAD = 2048;
  std::vector<uint8_t> head(HEAD);
  if (reader.ReadRange(head.data(), 0, HEAD) != static_cast<int32_t>(HEAD)) return false;
  const ByteSpan data(head);
  const auto make = FindTiffTag(data, TAG_MAKE);
  if (!make || *make >= HEAD - 10) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.find("SONY") != std::string_view::npos) info.typeId = 71;
    return true;
  }
  if (HasBytesAt(data, *make, "SONY")) {
    info.typeId = HasBytesAt(data, size_t{*make} + 6, "DSC-R1") ? 72 : 71;
  } else if (HasBytesAt(data, *make, "Canon")) {
    info.typeId = 70;
  }
  return true;
}

}  // namespace

int32_t TiffFiles::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  RangeReader reader(device, info.startSector);
  if (typeId != 69 && !CorrectType(reader, info)) return 0;
  std::vector<uint8_t> head(IFD_READ);
  if (reader.ReadRange(head.data(), 0, static_cast<int32_t>(IFD_READ)) != static_cast<int32_t>(IFD_READ)) {
    info.length = 0;
    return 1;
  }
  ExtentWalk walk(reader);
  info.length = walk.Extent(*ReadLE32(ByteSpan(head), 4), 0, 0).value_or(0);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& TiffRawFamily() {
  static constexpr RawTypeDecl types[] = {
      {69, RawCategory::Graphics, 17, u"Canon raw image(.cr2)", u"CR2", 0},
      {71, RawCategory::Graphics, 18, u"Sony raw image(.arw)", u"ARW", 0},
      {72, RawCategory::Graphics, 19, u"Sony raw image(.sr2)", u"SR2", 0},
      {70, RawCategory::Graphics, 20, u"Digital negative raw image(.dng)", u"DNG", 0},
  };
  static constexpr int32_t served0[] = {69, 70, 71, 72};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyserForType<TiffFiles>, 0, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"tiff_files", types, analysers};
  return family;
}

}  // namespace velmora
