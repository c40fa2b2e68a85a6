// The few facts the full scan takes from a valid file record without making its properties:
// its name, the first runs of its unnamed data or of its folder index, their cluster size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filetree/data_run.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

// The runs of one non-resident attribute that starts at VCN 0, and the cluster size that its
// allocated size over its clusters gives (0 when that is no plausible cluster size).
struct NtfsAttributeRuns {
  std::vector<DataRun> runs;
  int32_t sectorsPerCluster = 0;
  uint64_t realSize = 0;
};

// The Win32 (or POSIX) name when the record has one, else its first name; nullopt without.
std::optional<std::u16string> RecordFileName(ByteSpan record);

// The unnamed data attribute's runs (type 0x80) or the folder index's runs (type 0xA0);
// nullopt when the attribute is missing, resident, not the first piece or damaged.
std::optional<NtfsAttributeRuns> RecordAttributeRuns(ByteSpan record, uint32_t type);

inline constexpr uint32_t NTFS_ATTR_INDEX_ALLOCATION = 0xA0;

}  // namespace velmora
