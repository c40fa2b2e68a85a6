// Multi-picture JPEG files (CIPA DC-007 "MPF"): cameras and phones store further pictures (a
// large preview, a depth map, the other eye of a stereo pair) after the first picture's
// end-of-image marker, and list every picture in the MP Index of an APP2 segment of the first.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/storage_dev.h"

namespace velmora {

// The end of the last picture the MP Index of the JPEG at `startSector` lists, when it lies
// beyond `pictureLength` (the end of the first picture) and every listed picture starts with
// a start-of-image marker where the index places it; nullopt otherwise.
std::optional<int64_t> MultiPictureEnd(IStorageDev* device, int64_t startSector, int64_t pictureLength);

}  // namespace velmora
