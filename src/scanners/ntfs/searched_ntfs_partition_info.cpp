/*
 * Weighs the evidence for a candidate volume by adding fixed points per flag, so independent
 * findings accumulate.
 */
#include "scanners/ntfs/searched_ntfs_partition_info.h"

namespace velmora {

uint64_t NtfsFlagPoints(uint32_t flags) {
  struct FlagPoints {
    uint32_t flag;
    uint64_t points;
  };
  static constexpr FlagPoints kPoints[] = {
      {NCF_PRIMARY_BOOT, 10},     {NCF_BACKUP_BOOT, 10},      {NCF_MFT_CONFIRMED, 30},
      {NCF_FROM_MFT_RECORD, 10},  {NCF_FROM_MFT_MIRROR, 10},  {NCF_FROM_FOLDER_INDEX, 0},
      {NCF_LOGFILE_RESTART1, 10}, {NCF_LOGFILE_RESTART2, 10},
  };
  uint64_t points = 0;
  for (const auto& entry : kPoints) {
    // Flags 0x05 give 10 + 30 = 40; bits without an entry add nothing.
    if (flags & entry.flag) points += entry.points;
  }
  return points;
}

}  // namespace velmora
