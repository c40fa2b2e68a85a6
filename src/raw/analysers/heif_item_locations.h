// Where the items of a HEIF or AVIF picture lie: the item location box (iloc) inside the
// top-level metadata box (meta) gives each item's extents, in the file or in the item data
// box (idat) of the metadata box itself.
#pragma once

#include <cstdint>
#include <optional>

#include "raw/readers/byte_window_reader.h"

namespace velmora {

// The end of the last item extent that lies in the file (construction method 0), counted from
// the file's start, for the picture whose file type box is at 0; at least the end of the
// metadata box, where items kept in its idat lie. Nullopt when there is no metadata box with
// an item location box in the top-level boxes, or the location box cannot be read whole.
std::optional<int64_t> HeifItemsEnd(ByteWindowReader& reader);

}  // namespace velmora
