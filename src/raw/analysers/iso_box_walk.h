// The box walk shared by the ISO base media analysers (3GP, MP4 and its kin, QuickTime, JPEG
// XL) and the movie check of the verdicts: one bounded walk over a carved file or bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"
#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

namespace iso_box {

// A box is a BE32 size (counting the 8-byte header), a 4-byte type, then its data. Size 1
// means a BE64 "largesize" follows the type; size 0 (box runs to the end of the file) and
// FFFFFFFF, and sizes below the header, tell no length. `Bytes` is any reader with
// GetBytes(offset, count): the window reader over a carved file, or SpanBytes over bytes in
// memory. A returned pointer is valid until the next read.
template <typename Bytes>
std::optional<int64_t> BoxSize(Bytes& reader, int64_t pos) {
  const uint8_t* p = reader.GetBytes(pos, 8);
  if (p == nullptr) return std::nullopt;
  const uint32_t size = *ReadBE32(ByteSpan(p, 8), 0);
  if (size == 1) {
    const uint8_t* large = reader.GetBytes(pos + 8, 8);
    if (large == nullptr) return std::nullopt;
    const uint64_t size64 = *ReadBE64(ByteSpan(large, 8), 0);
    if (size64 < 16 || size64 > (uint64_t{1} << 62)) return std::nullopt;
    return static_cast<int64_t>(size64);
  }
  if (size < 8 || size == 0xFFFFFFFFu) return std::nullopt;
  return size;
}

// Bytes held in memory, read like a carved file.
class SpanBytes {
 public:
  explicit SpanBytes(ByteSpan data) : data_(data) {}
  const uint8_t* GetBytes(int64_t offset, int32_t count) const {
    if (offset < 0 || count < 0 ||
        !InBounds(data_.size(), static_cast<size_t>(offset), static_cast<size_t>(count)))
      return nullptr;
    return data_.data() + offset;
  }
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }

 private:
  ByteSpan data_;
};

// One box as the walk meets it: where it lies, its type, its size when it tells one and the
// size of its header (8, or 16 with a largesize).
struct BoxHeader {
  int64_t pos = 0;
  std::array<uint8_t, 4> typeBytes{};
  std::optional<int64_t> size;
  int64_t headerSize = 8;

  ByteSpan Type() const { return ByteSpan(typeBytes); }
  bool Is(std::string_view type) const { return HasBytesAt(Type(), 0, type); }
};

enum class WalkStop : uint8_t {
  Unreadable,  // no header at the position (the file's or the parent box's end)
  Refused,     // the visitor did not take the box
  NoSize,      // a taken box that tells no size, or one that reaches past `end`
  Budget,      // `maxBoxes` boxes walked
};

struct BoxWalk {
  int64_t pos = 0;  // where the walk stopped: the end of the last box taken
  WalkStop stop = WalkStop::Unreadable;
};

// The one box walk of the ISO base media analysers and checks: box after box from `pos`, up
// to `end` (a parent box's end, or the largest position for a file's top level) and at most
// `maxBoxes` boxes. `visit(header)` sees each box before it is stepped over, its size
// possibly unknown, and returns whether the box belongs to the walk; a box it takes must tell
// a size that stays inside `end`.
template <typename Bytes, typename Visit>
BoxWalk WalkBoxes(Bytes& reader, int64_t pos, int64_t end, int32_t maxBoxes, Visit&& visit) {
  for (int32_t i = 0; i < maxBoxes; ++i) {
    if (end - pos < 8) return {pos, WalkStop::Unreadable};
    const uint8_t* p = reader.GetBytes(pos, 8);
    if (p == nullptr) return {pos, WalkStop::Unreadable};
    BoxHeader header;
    header.pos = pos;
    std::copy_n(p + 4, 4, header.typeBytes.begin());
    const bool large = *ReadBE32(ByteSpan(p, 8), 0) == 1;
    header.size = BoxSize(reader, pos);
    header.headerSize = large ? 16 : 8;
    if (!visit(static_cast<const BoxHeader&>(header))) return {pos, WalkStop::Refused};
    if (!header.size || *header.size > end - pos) return {pos, WalkStop::NoSize};
    pos += *header.size;
  }
  return {pos, WalkStop::Budget};
}

// Boxes that may follow the first one at the top level of a carved file: media data and the
// movie in either order, fragments ("moof", "mfra", and the segment boxes "styp", "sidx",
// "ssix", "prft", "emsg" of streamed clips), free space ("free", "skip", and QuickTime's
// "wide" that writers keep in front of "mdat" to grow it past 4 GiB), vendors' "uuid" boxes
// (cameras put their metadata there, before or after the movie), progressive download
// information ("pdin") and the metadata box of HEIF and AVIF pictures ("meta"). "ftyp" is
// not among them: it begins the next file.
inline bool IsTopLevelType(ByteSpan type) {
  for (const std::string_view t : {"mdat", "moov", "free", "skip", "wide", "uuid", "moof", "mfra", "meta",
                                   "styp", "sidx", "ssix", "prft", "emsg", "pdin"}) {
    if (HasTextAtIgnoringCase(type, 0, t)) return true;
  }
  return false;
}

// Boxes that hold what a player or viewer needs besides the media data: once one of them
// has been walked, the place where the boxes stop is the end of a complete file.
inline bool IsIndexType(ByteSpan type) {
  for (const std::string_view t : {"moov", "meta", "moof"}) {
    if (HasTextAtIgnoringCase(type, 0, t)) return true;
  }
  return false;
}

struct WalkEnd {
  int64_t length = 0;
  bool proven = false;  // a movie, fragment or metadata box was walked
};

// The first box (ftyp) and then the boxes of the types above, wherever they lead: the file
// ends where the walk stops. A walk that went through a movie, fragment or metadata box has
// proven that end, however far it lies. Without one, the media data's size alone tells where
// the file ends, and the scan options' size limit cuts it: the walk then ends with the first
// box that reaches past `limit`. Returns nullopt when the first box tells no size.
// `start` is where the first box lies in the reader's file (0 but for a movie appended to
// another file, as a motion photo's clip follows its JPEG).
inline std::optional<WalkEnd> WalkToEnd(ByteWindowReader& reader, int64_t limit, int64_t start = 0) {
  // Fragmented recordings hold two boxes per fragment; a day of one-second fragments is far
  // below this.
  constexpr int32_t MAX_BOXES = 400000;
  const auto first = BoxSize(reader, start);
  if (!first) return std::nullopt;
  std::optional<int64_t> cut;  // where the walk stood once it had passed the limit
  bool proven = false;
  const BoxWalk walk = WalkBoxes(reader, start + *first, std::numeric_limits<int64_t>::max(), MAX_BOXES,
                                 [&](const BoxHeader& box) {
                                   if (box.pos > limit && !cut) cut = box.pos;
                                   if (!box.size || !IsTopLevelType(box.Type())) return false;
                                   proven = proven || IsIndexType(box.Type());
                                   return true;
                                 });
  // The walk stopped at a box of its own: the limit counts its position too.
  if (walk.pos > limit && !cut) cut = walk.pos;
  if (!proven && cut) return WalkEnd{*cut, false};
  return WalkEnd{walk.pos, proven};
}

// The length alone, as above.
inline std::optional<int64_t> Walk(ByteWindowReader& reader, int64_t limit) {
  const auto end = WalkToEnd(reader, limit);
  if (!end) return std::nullopt;
  return end->length;
}

// Whether the first box is an ftyp naming one of `brands` (each "ftyp" plus the major
// brand, compared ignoring case): the type sits at 4, the brand right after it.
inline bool HasFtypBrand(ByteSpan sector, std::initializer_list<std::string_view> brands) {
  for (const std::string_view brand : brands) {
    if (HasTextAtIgnoringCase(sector, 4, brand)) return true;
  }
  return false;
}

// The length of the file starting at `info.startSector` by the walk above, set in
// `info.length`, walking at most `limit` bytes. Returns 1, or 0 when the first box tells no
// size.
inline int32_t MeasureFileLength(CRawFileInfo& info, IStorageDev* device, int64_t limit) {
  ByteWindowReader reader(device, info.startSector);
  const auto length = Walk(reader, limit);
  if (!length) return 0;
  info.length = *length;
  return 1;
}

}  // namespace iso_box

}  // namespace velmora
