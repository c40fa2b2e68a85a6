// The kinds of VBLK record that describe volumes: volume (0x51), component (0x32), partition
// (0x33) and disk (0x34 with a GUID text, 0x44 with a binary GUID). Field layouts in
// docs/formats/ldm.md; other kinds (disk groups among them) are not needed to rebuild volumes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "storage/dynamic/ldm_vblk.h"

namespace velmora {

inline constexpr uint8_t VBLK_TYPE_COMPONENT = 0x32;
inline constexpr uint8_t VBLK_TYPE_PARTITION = 0x33;
inline constexpr uint8_t VBLK_TYPE_DISK = 0x34;
inline constexpr uint8_t VBLK_TYPE_DISK_BINARY_GUID = 0x44;
inline constexpr uint8_t VBLK_TYPE_VOLUME = 0x51;

// Component types.
inline constexpr uint8_t LDM_COMPONENT_STRIPED = 1;
inline constexpr uint8_t LDM_COMPONENT_CONCATENATED = 2;
inline constexpr uint8_t LDM_COMPONENT_RAID = 3;
// Volume types.
inline constexpr uint8_t LDM_VOLUME_GENERIC = 3;
inline constexpr uint8_t LDM_VOLUME_RAID5 = 4;

struct LdmComponentRecord {
  int64_t id = -1;
  std::string name;
  std::string state;
  uint8_t componentType = 0;
  int64_t partitionCount = -1;
  int64_t parentVolumeId = -1;
  bool hasStripe = false;
  int64_t stripeSize = -1;  // sectors
  int64_t columnCount = -1;
};

struct LdmPartitionRecord {
  int64_t id = -1;
  std::string name;
  int64_t start = 0;  // sectors from the logical disk start
  int64_t volumeOffset = 0;
  int64_t size = -1;
  int64_t parentComponentId = -1;
  int64_t diskId = -1;
  int64_t index = 0;
};

struct LdmDiskRecord {
  int64_t id = -1;
  std::string name;
  std::string guidText;  // 0x34 records; for 0x44 the binary GUID written as text
};

struct LdmVolumeRecord {
  int64_t id = -1;
  std::string name;
  std::string typeText;  // "gen", "raid5"
  uint8_t volumeType = 0;
  uint8_t volumeNumber = 0;
  uint8_t flags = 0;
  int64_t componentCount = -1;
  int64_t size = -1;  // sectors
  uint8_t partitionType = 0;
  std::array<uint8_t, 16> guid{};
  std::string driveHint;
};

// Each parser reads its kind's fields from offset 24; nullopt when the record is of another
// kind or its fixed fields run past its end.
std::optional<LdmComponentRecord> ParseLdmComponent(const VblkRecord& record);
std::optional<LdmPartitionRecord> ParseLdmPartition(const VblkRecord& record);
std::optional<LdmDiskRecord> ParseLdmDisk(const VblkRecord& record);
std::optional<LdmVolumeRecord> ParseLdmVolume(const VblkRecord& record);

// A 16-byte GUID in its usual text form, the first three groups read little-endian as
// Windows stores them: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string GuidText(ByteSpan guid);

}  // namespace velmora
