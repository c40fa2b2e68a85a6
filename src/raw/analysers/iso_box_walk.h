// The top-level box walk shared by the ISO base media analysers (3GP, MP4).
#pragma once

#include <cstdint>
#include <initializer_list>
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
// FFFFFFFF, and sizes below the header, tell no length.
inline std::optional<int64_t> BoxSize(ByteWindowReader& reader, int64_t pos) {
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
  constexpr int MAX_BOXES = 400000;
  const auto first = BoxSize(reader, start);
  if (!first) return std::nullopt;
  int64_t pos = start + *first;
  std::optional<int64_t> cut;  // where the walk stood once it had passed the limit
  bool proven = false;
  for (int i = 0; i < MAX_BOXES; ++i) {
    if (pos > limit && !cut) cut = pos;
    const auto size = BoxSize(reader, pos);
    if (!size) break;
    const uint8_t* type = reader.GetBytes(pos + 4, 4);
    if (type == nullptr || !IsTopLevelType(ByteSpan(type, 4))) break;
    proven = proven || IsIndexType(ByteSpan(type, 4));
    pos += *size;
  }
  if (!proven && cut) return WalkEnd{*cut, false};
  return WalkEnd{pos, proven};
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
