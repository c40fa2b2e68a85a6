#include "raw/analysers/heif_item_locations.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "raw/analysers/iso_box_walk.h"

namespace velmora {

namespace {

constexpr int32_t MAX_BOXES = 64;
constexpr int64_t MAX_ILOC = int64_t{1} << 20;  // far above the locations of any picture
constexpr int64_t FULL_BOX = 4;                 // version and flags after the header

// Reads `bytes` big-endian bytes (0, 4 or 8) from the location box's data at `pos`.
class IlocReader {
 public:
  explicit IlocReader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  bool Read(size_t bytes, uint64_t& value) {
    value = 0;
    if (!InBounds(data_.size(), pos_, bytes)) return false;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | data_[pos_ + i];
    pos_ += bytes;
    return true;
  }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

// iloc (version 0, 1 or 2): the sizes of offsets, lengths, base offsets and (from version 1)
// extent indexes in one nibble each; the item count (16-bit, 32-bit from version 2); per item
// its id, from version 1 the construction method (0 file, 1 idat, 2 another item), the data
// reference index, the base offset and the extents (index, offset, length).
std::optional<int64_t> ItemsEnd(IlocReader& r) {
  uint64_t version = 0, flags = 0, sizes = 0, count = 0;
  if (!r.Read(1, version) || !r.Read(3, flags) || !r.Read(2, sizes) || version > 2) return std::nullopt;
  const size_t offsetSize = (sizes >> 12) & 0xF, lengthSize = (sizes >> 8) & 0xF,
               baseSize = (sizes >> 4) & 0xF;
  const size_t indexSize = version > 0 ? sizes & 0xF : 0;
  for (const size_t s : {offsetSize, lengthSize, baseSize, indexSize})
    if (s != 0 && s != 4 && s != 8) return std::nullopt;
  if (!r.Read(version < 2 ? 2 : 4, count)) return std::nullopt;
  int64_t end = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
    if (!r.Read(version < 2 ? 2 : 4, id)) return std::nullopt;
    if (version > 0 && !r.Read(2, method)) return std::nullopt;
    if (!r.Read(2, reference) || !r.Read(baseSize, base) || !r.Read(2, extents)) return std::nullopt;
    for (uint64_t e = 0; e < extents; ++e) {
      uint64_t index = 0, offset = 0, length = 0;
      if (!r.Read(indexSize, index) || !r.Read(offsetSize, offset) || !r.Read(lengthSize, length))
        return std::nullopt;
      // Only extents in this file count: idat data lies inside the metadata box, an item's
      // data in another item is counted by that item, other files by nobody.
      if ((method & 0xF) != 0 || reference != 0) continue;
      if (base > (uint64_t{1} << 62) || offset > (uint64_t{1} << 62) || length > (uint64_t{1} << 62))
        return std::nullopt;
      end = std::max(end, static_cast<int64_t>(base + offset + length));
    }
  }
  return end;
}

}  // namespace

std::optional<int64_t> HeifItemsEnd(ByteWindowReader& reader) {
  constexpr int64_t TOP = std::numeric_limits<int64_t>::max();
  std::optional<iso_box::BoxHeader> meta;
  iso_box::WalkBoxes(reader, 0, TOP, MAX_BOXES, [&](const iso_box::BoxHeader& box) {
    if (box.Is("meta") && box.size) meta = box;
    return box.size.has_value() && !meta;
  });
  if (!meta) return std::nullopt;
  const int64_t metaEnd = meta->pos + *meta->size;
  std::optional<iso_box::BoxHeader> iloc;
  iso_box::WalkBoxes(reader, meta->pos + meta->headerSize + FULL_BOX, metaEnd, MAX_BOXES,
                     [&](const iso_box::BoxHeader& box) {
                       if (box.Is("iloc") && box.size) iloc = box;
                       return box.size.has_value() && !iloc;
                     });
  if (!iloc || *iloc->size - iloc->headerSize > MAX_ILOC) return std::nullopt;
  const int64_t length = *iloc->size - iloc->headerSize;
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(length));
  for (int64_t at = 0; at < length; ++at) {
    const uint8_t* b = reader.GetBytes(iloc->pos + iloc->headerSize + at, 1);
    if (b == nullptr) return std::nullopt;
    data.push_back(*b);
  }
  IlocReader r(std::move(data));
  const auto end = ItemsEnd(r);
  if (!end) return std::nullopt;
  return std::max(*end, metaEnd);
}

}  // namespace velmora
