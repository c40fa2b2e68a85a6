// The extent walk over a TIFF-based camera raw file: every IFD of the tree (IFD chains,
// SubIFDs, the Exif IFD and the maker's MakerNote, each in its own byte order and counting its
// offsets from its own base), and the picture parts the IFDs name (strips, tiles, JPEG
// previews). The walk's end is where the file ends. See docs/formats/camera-raw.md.
#pragma once

#include <cstdint>
#include <optional>

#include "raw/readers/range_reader.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

enum class TiffOrder : uint8_t { Little, Big };

// "II" selects little-endian, "MM" big-endian; anything else is no TIFF byte order.
std::optional<TiffOrder> TiffOrderOf(ByteSpan data, size_t at);

uint16_t TiffU16(ByteSpan data, size_t at, TiffOrder order);
uint32_t TiffU32(ByteSpan data, size_t at, TiffOrder order);

// Looks for `tag` in a TIFF held in `data`: IFD0, then the Exif IFD, then IFD1, each only as
// far as it lies inside `data`. Returns the tag's 32-bit value (for an ASCII tag such as Make,
// the offset of its text; a SHORT value is its 16-bit number), or nullopt.
std::optional<uint32_t> FindTiffTag(ByteSpan data, uint16_t tag, TiffOrder order);

// The extent (the greatest end, counted from the file's start) of the IFD tree that begins at
// the IFD offset `firstIfd`, or nullopt when the tree is invalid.
std::optional<int64_t> TiffTreeExtent(RangeReader& reader, TiffOrder order, uint32_t firstIfd);

}  // namespace velmora
