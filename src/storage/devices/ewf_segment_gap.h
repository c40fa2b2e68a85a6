// An EWF (EnCase 1 to 7, "EVF" signature) segment set with one segment file missing in the
// middle. The library opens a set only when every segment from the first to the last is
// there, so without help everything from the gap on would be lost. The chunks of the missing
// segment are known by count alone: the first segment's volume section gives the set's
// chunk count, and every other segment's table sections give its own. A stand-in segment
// file with that many chunks, each stored uncompressed as zeros with a checksum that cannot
// match, takes the missing file's place: the library then opens the whole set, reads the
// later segments as they are, and reports the stand-in's chunks as checksum errors, which
// the device marks unreadable.
//
// Layout of an EWF segment file (every number little-endian):
//   0    "EVF\x09\x0d\x0a\xff\x00", 0x01, segment number (16 bits), 0x0000
//   13   sections, each a 76-byte descriptor: type (16 bytes, NUL-padded), absolute offset
//        of the next section (64 bits), section size with its descriptor (64 bits), 40
//        bytes of padding, Adler-32 of the descriptor's first 72 bytes
//   "volume"/"data": 4 bytes media type, then the chunk count (32 bits), sectors per chunk
//        (32 bits), bytes per sector (32 bits), sector count (64 bits), ...
//   "sectors": the chunks; "table"/"table2": entry count (32 bits), 4 bytes padding, base
//        offset (64 bits), 4 bytes padding, Adler-32 of those 20 bytes, then one 32-bit
//        offset a chunk from the base (bit 31: compressed), then the entries' Adler-32
//   "next" ends a segment that has a successor, "done" the last one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class EwfStandInFolder;

struct EwfGapFill {
  // Every segment file in segment order, the stand-in in the missing one's place.
  std::vector<std::string> segments;
  // The files that exist (for the source's list of files).
  std::vector<std::string> existing;
  uint32_t missingSegment = 0;
  // Removed with the device, after the library closed the stand-in.
  std::shared_ptr<EwfStandInFolder> folder;
};

// When `path`'s set lacks exactly one segment between its first and its last ("done")
// segment, and the chunk counts add up, writes the stand-in (a sparse file in a folder of
// its own under the temporary folder) and returns the list to open; null otherwise.
std::unique_ptr<EwfGapFill> FillEwfSegmentGap(const std::string& path);

// The stand-in file of segment `number` with `chunks` chunks of `chunkBytes`, `data` the
// first segment's volume section payload (copied into the stand-in's "data" section). False
// when it cannot be written.
bool WriteEwfStandInSegment(const std::string& path, uint16_t number, uint32_t chunks, uint32_t chunkBytes,
                            const std::vector<uint8_t>& data);

}  // namespace velmora
