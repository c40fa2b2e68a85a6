// Copying a source into a rescue image, guided and recorded by a ddrescue map: only what the
// map does not hold as rescued is read, through the rescue reader, so that a failing card
// is read once and a second run retries only what is missing. The image stays sparse where
// the source reads zeros; sectors that cannot be read are left as they are in the image
// (zeros in a new one) and marked bad in the map.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/image_file.h"
#include "storage/devices/ddrescue_map.h"
#include "storage/devices/rescue_dev.h"

namespace velmora {

// Sectors read and written per step of the copy.
inline constexpr int64_t RESCUE_IMAGE_CHUNK_SECTORS = 2048;

enum class RescueImageEnd {
  Done,              // every sector was tried; the map says which could not be read
  Stopped,           // `progress` asked to stop; the map holds what was done
  ImageWriteFailed,  // writing the image failed (errno in `error`); the map holds what reached it
  MapWriteFailed,    // `saveMap` failed; the copy went no further
};

struct RescueImageCallbacks {
  // Told the sectors done of `total` after every step; false stops the copy.
  std::function<bool(int64_t done, int64_t total)> progress;
  // Writes the map where it is kept; false when it could not. Called at most every
  // `saveInterval`, after the image's data were made durable, and once at the end.
  std::function<bool()> saveMap;
  std::chrono::milliseconds saveInterval{2000};
};

struct RescueImageResult {
  RescueImageEnd end = RescueImageEnd::Done;
  int error = 0;                  // errno of an ImageWriteFailed end
  int64_t sectorsToRead = 0;      // not rescued when the copy began
  int64_t sectorsTried = 0;       // of them, asked of the source
  int64_t sectorsRescued = 0;     // of them, read and written
  int64_t sectorsUnreadable = 0;  // of them, found unreadable
};

// Copies the sectors of `source` that `map` does not hold as rescued into `image`, and
// records each step in `map`. `imageIsNew`: the image holds nothing yet, so zeros need no
// writing anywhere; otherwise a stretch that reads as zeros is written only where the image
// holds other bytes. The map is first made to cover the whole source and the image made as
// long as the source.
RescueImageResult CopyToRescueImage(CRescueDev& source, platform::ImageFile& image, CDdrescueMap& map,
                                    bool imageIsNew, const RescueImageCallbacks& callbacks);

// Marks the sectors that `map` holds as bad sectors ('-') unreadable in `source`, so that
// reading the source never asks for them again. Returns the sectors marked.
int64_t MarkMapBadSectorsUnreadable(const CDdrescueMap& map, CRescueDev& source);

}  // namespace velmora
