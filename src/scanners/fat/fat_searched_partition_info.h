// A FAT volume as the scanners know it before its tree is built: found by the whole-device
// search, or filled by the caller for a partition it already knows.
#pragma once

#include <cstdint>
#include <string>

#include "scan/searched_partition_info.h"

namespace velmora {

// FATCandidateFlags.
inline constexpr uint32_t FCF_BOOT12 = 0x001;
inline constexpr uint32_t FCF_BOOT16 = 0x002;
inline constexpr uint32_t FCF_BOOT32 = 0x004;
inline constexpr uint32_t FCF_BOOT32_BACKUP = 0x008;
inline constexpr uint32_t FCF_FROM_DIRECTORY = 0x010;
inline constexpr uint32_t FCF_FAT1_SEEN = 0x040;
inline constexpr uint32_t FCF_USE_FAT1 = 0x080;
inline constexpr uint32_t FCF_FAT2_SEEN = 0x100;
inline constexpr uint32_t FCF_USE_FAT2 = 0x200;
// Any boot-sector flag: the primary boot sector (0x007) or the FAT32 backup (0x008).
inline constexpr uint32_t FCF_ANY_BOOT = 0x00F;
inline constexpr uint32_t FCF_PRIMARY_BOOT = 0x007;

inline constexpr size_t FAT_CANDIDATE_LABEL_MAX = 16;

class CFATSearchedPartitionInfo : public CSearchedPartitionInfo {
 public:
  int32_t GetInfoKind() const override { return PARTITION_INFO_FAT; }

  std::u16string volumeLabel;  // at most FAT_CANDIDATE_LABEL_MAX characters
  uint16_t reservedSectors = 0;
  uint32_t fatLength = 0;
  uint32_t clusterCount = 0;
  // FAT12/16: root directory sectors; FAT32: the root cluster.
  uint32_t rootDirectory = 0;
  uint32_t flags = 0;
};

}  // namespace velmora
