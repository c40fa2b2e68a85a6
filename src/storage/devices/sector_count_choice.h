// How a disk's size in 512-byte sectors is decided from what the drive reports. The geometry
// (cylinders x heads x sectors per track) never covers a partial last cylinder; the length
// request usually does. When the length is missing or smaller than the geometry, the drive's
// own READ CAPACITY is trusted only when it adds less than one cylinder to the geometry.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

struct SectorCountFacts {
  uint64_t geometrySectors = 0;           // G = cylinders x tracks per cylinder x sectors per track
  uint64_t cylinderSectors = 0;           // Y = tracks per cylinder x sectors per track
  std::optional<uint64_t> lengthSectors;  // length / 512, when the length request answered
  uint64_t capacity0 = 0;                 // READ CAPACITY blocks from target 0; 0 = no answer
  uint64_t capacity1 = 0;                 // the same from target 1
};

// Whether the drive must be asked for its capacity: the length is missing or below G.
bool NeedsReadCapacity(const SectorCountFacts& facts);

// The length when it reaches G; else C0 when G < C0 < G + Y; else C1 likewise; else G.
// All 64-bit: disks of 2^32 sectors and more keep their full size.
uint64_t ChooseSectorCount(const SectorCountFacts& facts);

}  // namespace velmora
