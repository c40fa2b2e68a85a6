// PRIVHEAD: the one-sector header that makes a disk a member of a dynamic-disk group. It names
// the disk (a GUID text), the disk group, where the logical disk (the space the volumes use)
// starts, and where the LDM database lies. Layout in docs/formats/ldm.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct LdmPrivateHeader {
  std::string diskId;     // GUID text, up to 64 characters
  std::string groupName;  // up to 31 characters
  int64_t logicalDiskStart = 0;
  int64_t logicalDiskSize = 0;
  int64_t configStart = 0;
  int64_t configSize = 0;
  int64_t sector = 0;  // where it was found
};

// The header in one sector; nullopt without the "PRIVHEAD" magic. Numbers above INT64_MAX
// become 0.
std::optional<LdmPrivateHeader> ParseLdmPrivateHeader(ByteSpan sector);

// Looks at the disk's last sector, then sector 6 (MBR disks), then sector 2081; the first that
// holds a PRIVHEAD is used. nullopt when none does or the sectors cannot be read.
std::optional<LdmPrivateHeader> FindLdmPrivateHeader(IStorageDev& disk);

}  // namespace velmora
