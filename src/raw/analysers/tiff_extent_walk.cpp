#include "raw/analysers/tiff_extent_walk.h"

#include <algorithm>
#include <span>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/tiff_field_type.h"

namespace velmora {

std::optional<TiffOrder> TiffOrderOf(ByteSpan data, size_t at) {
  if (HasBytesAt(data, at, "II")) return TiffOrder::Little;
  if (HasBytesAt(data, at, "MM")) return TiffOrder::Big;
  return std::nullopt;
}

uint16_t TiffU16(ByteSpan data, size_t at, TiffOrder order) {
  return (order == TiffOrder::Little ? ReadLE16(data, at) : ReadBE16(data, at)).value_or(0);
}

uint32_t TiffU32(ByteSpan data, size_t at, TiffOrder order) {
  return (order == TiffOrder::Little ? ReadLE32(data, at) : ReadBE32(data, at)).value_or(0);
}

namespace {

constexpr uint16_t TAG_EXIF_IFD = 34665;
constexpr uint16_t TAG_MAKER_NOTE = 37500;
constexpr size_t IFD_ENTRY_SIZE = 12;

struct IfdSearch {
  std::optional<uint32_t> value;    // the tag's value when found
  std::optional<uint32_t> exifIfd;  // the Exif IFD's offset when the IFD names it
  std::optional<uint32_t> nextIfd;  // the offset after the entries, when it lies inside
};

// The value field of an entry: a single SHORT sits in the field's first two bytes.
uint32_t EntryValue(ByteSpan entry, TiffOrder order) {
  const uint16_t type = TiffU16(entry, 2, order);
  const uint32_t count = TiffU32(entry, 4, order);
  if (type == 3 && count == 1) return TiffU16(entry, 8, order);
  return TiffU32(entry, 8, order);
}

// Visits the entries of the IFD at `offset` while they lie inside `data`.
IfdSearch SearchIfd(ByteSpan data, uint32_t offset, uint16_t tag, TiffOrder order) {
  IfdSearch result;
  if (!InBounds(data.size(), offset, 2)) return result;
  const uint16_t count = TiffU16(data, offset, order);
  const size_t first = static_cast<size_t>(offset) + 2;
  for (size_t i = 0; i < count; ++i) {
    const auto entry = SubSpan(data, first + i * IFD_ENTRY_SIZE, IFD_ENTRY_SIZE);
    if (!entry) return result;
    const uint16_t entryTag = TiffU16(*entry, 0, order);
    const uint32_t value = EntryValue(*entry, order);
    if (entryTag == tag && !result.value) result.value = value;
    if (entryTag == TAG_EXIF_IFD) result.exifIfd = value;
  }
  const size_t next = first + count * IFD_ENTRY_SIZE;
  if (InBounds(data.size(), next, 4)) result.nextIfd = TiffU32(data, next, order);
  return result;
}

}  // namespace

std::optional<uint32_t> FindTiffTag(ByteSpan data, uint16_t tag, TiffOrder order) {
  if (!InBounds(data.size(), 4, 4)) return std::nullopt;
  const uint32_t ifd0 = TiffU32(data, 4, order);
  if (!InBounds(data.size(), ifd0, 2)) return std::nullopt;
  const IfdSearch first = SearchIfd(data, ifd0, tag, order);
  if (first.value) return first.value;
  if (first.exifIfd) {
    const IfdSearch exif = SearchIfd(data, *first.exifIfd, tag, order);
    if (exif.value) return exif.value;
  }
  if (first.nextIfd && *first.nextIfd != 0) return SearchIfd(data, *first.nextIfd, tag, order).value;
  return std::nullopt;
}

namespace {

// Every IFD is read on its own (up to 8192 bytes). The values that lie outside the IFD raise
// the extent, and so do the picture parts that the offset/length tag pairs name: strips
// (273/279), tiles (324/325), the JPEG preview (513/514), and the HD Photo image and alpha
// planes (48320/48321, 48322/48323). SubIFDs (330), Kodak's (33424) and the Exif IFD (34665)
// are children; the Exif IFD's MakerNote (37500) is walked by its maker's layout.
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

struct TagPair {
  uint16_t offsetTag;
  uint16_t lengthTag;
};

// How a MakerNote's IFDs are read: which tags name child IFDs (read with `childRules`), and
// which offset/length pairs name data (a preview) counted from the MakerNote's base.
struct MakerRules {
  std::span<const uint16_t> children;
  std::span<const TagPair> pairs;
  const MakerRules* childRules;
};

// Nikon: tag 0x0011 names the preview IFD, a TIFF IFD of its own (0x0201/0x0202 give the
// JPEG); Olympus: the sub-IFDs 0x2010 to 0x2050, of which the camera settings (0x2020) give
// the preview by 0x0101/0x0102; Pentax: 0x0004 and 0x0003 give the preview's start and length.
constexpr TagPair NIKON_PREVIEW_PAIRS[] = {{TAG_JPEG_OFFSET, TAG_JPEG_LENGTH}};
constexpr MakerRules NIKON_PREVIEW_RULES{{}, NIKON_PREVIEW_PAIRS, nullptr};
constexpr uint16_t NIKON_CHILDREN[] = {0x0011};
constexpr MakerRules NIKON_RULES{NIKON_CHILDREN, {}, &NIKON_PREVIEW_RULES};
constexpr TagPair OLYMPUS_SETTINGS_PAIRS[] = {{0x0101, 0x0102}};
constexpr MakerRules OLYMPUS_SUB_RULES{{}, OLYMPUS_SETTINGS_PAIRS, nullptr};
constexpr uint16_t OLYMPUS_CHILDREN[] = {0x2010, 0x2020, 0x2030, 0x2040, 0x2050};
constexpr MakerRules OLYMPUS_RULES{OLYMPUS_CHILDREN, {}, &OLYMPUS_SUB_RULES};
constexpr TagPair PENTAX_PAIRS[] = {{0x0004, 0x0003}};
constexpr MakerRules PENTAX_RULES{{}, PENTAX_PAIRS, nullptr};
constexpr MakerRules PLAIN_RULES{{}, {}, nullptr};

// Where an IFD's offsets count from, and their byte order.
struct Frame {
  TiffOrder order;
  int64_t base;
};

struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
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

class ExtentWalk {
 public:
  explicit ExtentWalk(RangeReader& reader) : reader_(reader) {}

  // The extent of the TIFF IFD at `offset` (from frame.base), or nullopt when it is invalid.
  std::optional<int64_t> Extent(uint32_t offset, int depth, int chain, Frame frame);

 private:
  struct ReadIfd {
    std::vector<uint8_t> bytes;
    size_t entries = 0;
  };
  std::optional<ReadIfd> Read(int64_t at);
  std::optional<int64_t> Children(const IfdEntry& e, int depth, Frame frame);
  std::optional<int64_t> ArrayExtent(const std::optional<IfdEntry>& offsets,
                                     const std::optional<IfdEntry>& counts, Frame frame);
  std::optional<std::vector<uint32_t>> ReadLongs(int64_t at, uint32_t count, TiffOrder order);
  std::optional<int64_t> MakerNote(int64_t at, uint32_t length, int depth, Frame parent);
  std::optional<int64_t> MakerIfd(uint32_t offset, int depth, Frame frame, const MakerRules& rules);

  RangeReader& reader_;
  int visits_ = 0;
};

std::optional<ExtentWalk::ReadIfd> ExtentWalk::Read(int64_t at) {
  if (++visits_ > MAX_IFD_VISITS) return std::nullopt;
  ReadIfd ifd;
  ifd.bytes.resize(IFD_READ);
  const int32_t got = reader_.ReadRange(ifd.bytes.data(), at, static_cast<int32_t>(IFD_READ));
  if (got < 2) return std::nullopt;
  ifd.bytes.resize(static_cast<size_t>(got));
  return ifd;
}

std::optional<std::vector<uint32_t>> ExtentWalk::ReadLongs(int64_t at, uint32_t count, TiffOrder order) {
  if (count == 0) return std::vector<uint32_t>();
  std::vector<uint8_t> bytes(size_t{count} * 4);
  if (reader_.ReadRange(bytes.data(), at, static_cast<int32_t>(bytes.size())) !=
      static_cast<int32_t>(bytes.size()))
    return std::nullopt;
  std::vector<uint32_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = TiffU32(bytes, size_t{i} * 4, order);
  return values;
}

std::optional<int64_t> ExtentWalk::Children(const IfdEntry& e, int depth, Frame frame) {
  const auto offsets = ReadLongs(frame.base + e.value, std::min(e.count, MAX_CHILDREN), frame.order);
  if (!offsets) return std::nullopt;
  int64_t extent = 0;
  for (const uint32_t child : *offsets) {
    const auto childExtent = Extent(child, depth + 1, 0, frame);
    if (!childExtent) return std::nullopt;
    extent = std::max(extent, *childExtent);
  }
  return extent;
}

// Strip or tile arrays: both LONG and of equal length; the greatest offset + count over the
// first 2048 pairs. Neither present: nothing to add.
std::optional<int64_t> ExtentWalk::ArrayExtent(const std::optional<IfdEntry>& offsets,
                                               const std::optional<IfdEntry>& counts, Frame frame) {
  if (!offsets && !counts) return 0;
  if (!offsets || !counts || offsets->type != TYPE_LONG || counts->type != TYPE_LONG ||
      offsets->count != counts->count)
    return std::nullopt;
  const uint32_t n = std::min(offsets->count, MAX_PAIRS);
  const auto o = ReadLongs(frame.base + offsets->value, n, frame.order);
  const auto c = ReadLongs(frame.base + counts->value, n, frame.order);
  if (!o || !c) return std::nullopt;
  int64_t extent = 0;
  for (uint32_t i = 0; i < n; ++i) extent = std::max(extent, frame.base + (*o)[i] + (*c)[i]);
  return extent;
}

// A MakerNote's layout is its maker's: a header naming the maker, where its IFD lies, its
// byte order and what its offsets count from (the MakerNote's start, a TIFF header of its
// own, or the file's TIFF header like the main IFDs). Unknown makers add nothing beyond the
// MakerNote's bytes, which the Exif entry already counts.
std::optional<int64_t> ExtentWalk::MakerNote(int64_t at, uint32_t length, int depth, Frame parent) {
  constexpr int32_t HEAD = 20;  // the longest header below and the first IFD offset after it
  uint8_t head[HEAD] = {};
  if (length < HEAD || reader_.ReadRange(head, at, HEAD) != HEAD) return std::nullopt;
  const ByteSpan h(head);
  const auto orderAt = [&](size_t pos) { return TiffOrderOf(h, pos).value_or(parent.order); };
  if (HasBytesAt(h, 0, SignatureBytes("Nikon\0\x02"))) {
    // "Nikon" 00 02 xx 00 00, then a TIFF header whose offsets count from itself.
    const Frame frame{orderAt(10), at + 10};
    return MakerIfd(TiffU32(h, 14, frame.order), depth, frame, NIKON_RULES);
  }
  if (HasBytesAt(h, 0, SignatureBytes("OLYMPUS\0")) || HasBytesAt(h, 0, SignatureBytes("OM SYSTEM\0"))) {
    // "OLYMPUS" 00, the byte order, a version; the IFD at 12 (16 for "OM SYSTEM"), counted
    // from the MakerNote's start.
    const bool om = head[0] == 'O' && head[1] == 'M';
    const Frame frame{orderAt(om ? 12 : 8), at};
    return MakerIfd(om ? 16 : 12, depth, frame, OLYMPUS_RULES);
  }
  if (HasBytesAt(h, 0, SignatureBytes("OLYMP\0")) || HasBytesAt(h, 0, SignatureBytes("Panasonic\0"))) {
    // The older Olympus note (IFD at 8) and Panasonic's (IFD at 12) count from the file.
    const int64_t ifd = at + (head[0] == 'O' ? 8 : 12);
    return MakerIfd(static_cast<uint32_t>(ifd - parent.base), depth, parent, PLAIN_RULES);
  }
  if (HasBytesAt(h, 0, SignatureBytes("AOC\0"))) {
    const Frame frame{orderAt(4), parent.base};
    return MakerIfd(static_cast<uint32_t>(at + 6 - parent.base), depth, frame, PENTAX_RULES);
  }
  if (HasBytesAt(h, 0, SignatureBytes("PENTAX \0"))) {
    const Frame frame{orderAt(8), at};
    return MakerIfd(10, depth, frame, PENTAX_RULES);
  }
  if (HasBytesAt(h, 0, "FUJIFILM")) {
    const Frame frame{TiffOrder::Little, at};
    return MakerIfd(TiffU32(h, 8, TiffOrder::Little), depth, frame, PLAIN_RULES);
  }
  return std::nullopt;
}

// A MakerNote IFD: its tags are the maker's, so only the values that lie outside it, the
// child IFDs and the offset/length pairs its rules name count.
std::optional<int64_t> ExtentWalk::MakerIfd(uint32_t offset, int depth, Frame frame,
                                            const MakerRules& rules) {
  if (depth >= MAX_DEPTH || offset < 8) return std::nullopt;
  const auto ifd = Read(frame.base + offset);
  if (!ifd) return std::nullopt;
  const ByteSpan data(ifd->bytes);
  const size_t n = std::min<size_t>(TiffU16(data, 0, frame.order), (data.size() - 2) / IFD_ENTRY_SIZE);
  if (n == 0) return std::nullopt;
  int64_t extent = frame.base + offset + 2 + static_cast<int64_t>(n) * 12 + 4;
  std::vector<std::pair<uint16_t, uint32_t>> inlineValues;
  for (size_t i = 0; i < n; ++i) {
    const ByteSpan entry = data.subspan(2 + i * IFD_ENTRY_SIZE, IFD_ENTRY_SIZE);
    const IfdEntry e{TiffU16(entry, 0, frame.order), TiffU16(entry, 2, frame.order),
                     TiffU32(entry, 4, frame.order), EntryValue(entry, frame.order)};
    const int64_t size = TiffTypeUnit(e.type) * e.count;
    if (size > 4) extent = std::max(extent, frame.base + e.value + size);
    if (size <= 4 && e.count == 1) inlineValues.emplace_back(e.tag, e.value);
    const bool child = std::find(rules.children.begin(), rules.children.end(), e.tag) != rules.children.end();
    if (child && rules.childRules != nullptr) {
      // A child named by its offset (LONG or IFD type) or stored as the entry's own bytes
      // (UNDEFINED, in older notes): either way it lies at the value.
      const auto sub = MakerIfd(e.value, depth + 1, frame, *rules.childRules);
      if (sub) extent = std::max(extent, *sub);
    }
  }
  for (const TagPair& pair : rules.pairs) {
    uint32_t start = 0, length = 0;
    for (const auto& [tag, value] : inlineValues) {
      if (tag == pair.offsetTag) start = value;
      if (tag == pair.lengthTag) length = value;
    }
    if (start != 0 && length != 0) extent = std::max(extent, frame.base + start + length);
  }
  return extent;
}

std::optional<int64_t> ExtentWalk::Extent(uint32_t offset, int depth, int chain, Frame frame) {
  if (depth >= MAX_DEPTH || chain > MAX_CHAIN || offset <= 7) return std::nullopt;
  const auto ifd = Read(frame.base + offset);
  if (!ifd) return std::nullopt;
  const ByteSpan data(ifd->bytes);
  const size_t n = std::min<size_t>(TiffU16(data, 0, frame.order), (data.size() - 2) / IFD_ENTRY_SIZE);
  if (n == 0) return std::nullopt;

  int64_t extent = 0;
  uint32_t hdOffset = 0, hdCount = 0, alphaOffset = 0, alphaCount = 0;
  // Inline values of the single-value pairs: strip offset and count, tile offset and count,
  // JPEG offset and length.
  uint32_t single[6] = {};
  bool seen[6] = {};
  std::optional<IfdEntry> arrays[4];
  for (size_t i = 0; i < n; ++i) {
    const ByteSpan entry = data.subspan(2 + i * IFD_ENTRY_SIZE, IFD_ENTRY_SIZE);
    const IfdEntry e{TiffU16(entry, 0, frame.order), TiffU16(entry, 2, frame.order),
                     TiffU32(entry, 4, frame.order), TiffU32(entry, 8, frame.order)};
    const int64_t size = TiffTypeUnit(e.type) * e.count;
    if (size > 4) {
      const int64_t end = frame.base + e.value + size;
      if (end == 0) return std::nullopt;
      extent = std::max(extent, end);
      if (e.tag == TAG_MAKER_NOTE) {
        // A MakerNote the walk cannot read adds nothing beyond its own bytes.
        const auto note = MakerNote(frame.base + e.value, e.count, depth + 1, frame);
        if (note) extent = std::max(extent, *note);
      }
    }
    const int slot = PairSlot(e.tag);
    if (e.count == 1 && size <= 4) {
      // Type 13 (IFD) holds an offset like LONG does.
      uint32_t inlineValue = 0;
      if (e.type == 1) inlineValue = entry[8];
      if (e.type == 3) inlineValue = TiffU16(entry, 8, frame.order);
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
        const auto child = Extent(inlineValue, depth + 1, 0, frame);
        if (!child) return std::nullopt;
        extent = std::max(extent, *child);
      }
    } else if (e.count > 1) {
      if (slot >= 0 && slot < 4) arrays[slot] = e;
      if (IsChildTag(e.tag) && e.type == TYPE_LONG) {
        const auto children = Children(e, depth, frame);
        if (!children) return std::nullopt;
        extent = std::max(extent, *children);
      }
    }
  }
  extent = std::max({extent, frame.base + alphaOffset + alphaCount, frame.base + hdOffset + hdCount,
                     frame.base + single[4] + single[5]});
  for (int k = 0; k < 4; k += 2) {
    if (seen[k + 1] && single[k + 1] != 0 && single[k] != 0xFFFFFFFFu)
      extent = std::max(extent, frame.base + single[k] + single[k + 1]);
  }
  const auto strips = ArrayExtent(arrays[0], arrays[1], frame);
  const auto tiles = ArrayExtent(arrays[2], arrays[3], frame);
  if (!strips || !tiles) return std::nullopt;
  extent = std::max({extent, *strips, *tiles});
  // The IFD itself (count, entries, next offset) is part of the file too.
  extent = std::max(extent, frame.base + offset + 2 + static_cast<int64_t>(n) * 12 + 4);
  const uint32_t next = TiffU32(data, 2 + n * IFD_ENTRY_SIZE, frame.order);
  if (next != 0) {
    const auto nextExtent = Extent(next, depth, chain + 1, frame);
    if (nextExtent) extent = std::max(extent, *nextExtent);
  }
  return extent;
}

}  // namespace

std::optional<int64_t> TiffTreeExtent(RangeReader& reader, TiffOrder order, uint32_t firstIfd) {
  ExtentWalk walk(reader);
  return walk.Extent(firstIfd, 0, 0, Frame{order, 0});
}

}  // namespace velmora
