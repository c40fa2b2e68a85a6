// The content check of MP4 and QuickTime movies: every chunk their sample tables place must lie
// inside the file and inside its media data.
#pragma once

#include <cstdint>

#include "storage/devices/byte_reader.h"

namespace velmora {

// Walks the movie box of the movie in `file` (its whole bytes): for each track, the chunk
// offsets (stco or co64), the samples per chunk (stsc) and the sample sizes (stsz) give each
// chunk's byte range, which must lie inside one media data box (mdat) of the file. Returns the
// offset of the first chunk that does not (cut at the file's size: a chunk past a cut file's
// end says the data ends there), or -1 when every chunk does, when the movie keeps its
// samples in fragments (moof), or when there is no movie box to check.
int64_t MovieSampleDamageAt(ByteSpan file);

}  // namespace velmora
