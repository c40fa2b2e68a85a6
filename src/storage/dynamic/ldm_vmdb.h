// VMDB: the header of the LDM database's "config" region. It tells the size of a VBLK slot
// (128 bytes on every database seen), where the first slot starts (512 bytes after the VMDB),
// the last sequence number given to a VBLK, and how many committed records of each kind the
// database holds.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/byte_reader.h"

namespace velmora {

struct LdmVmdb {
  uint32_t lastSequence = 0;
  uint32_t vblkSize = 0;
  uint32_t firstVblkOffset = 0;
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  uint32_t committedVolumes = 0;
  uint32_t committedComponents = 0;
  uint32_t committedPartitions = 0;
  uint32_t committedDisks = 0;
};

// nullopt without the "VMDB" magic or when the sector is too short.
std::optional<LdmVmdb> ParseLdmVmdb(ByteSpan sector);

}  // namespace velmora
