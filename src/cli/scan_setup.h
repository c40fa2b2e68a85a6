// Turning the scan options of the command line into the engine's settings and choosing what
// is scanned: the whole source matched against all its volumes, or one partition of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/volume_entry.h"
#include "cli/options.h"
#include "storage/devices/source_open.h"
#include "storage/tables/partition_record.h"

namespace velmora::cli {

// Carved files whose end cannot be seen stop at this many bytes unless --max-size says
// otherwise; --max-size accepts 1 byte to MAX_CARVE_SIZE_LIMIT (1 TiB).
inline constexpr int64_t DEFAULT_CARVE_SIZE_LIMIT = 50000000;
inline constexpr int64_t MAX_CARVE_SIZE_LIMIT = int64_t{1} << 40;
// Applies --raw-only, --no-raw, --types and --max-size to the process's scan options. On a
// bad value returns the message to print.
std::optional<std::string> ApplyScanOptions(const ScanCommandOptions& options);

struct ScanTarget {
  IStorageDev* device = nullptr;  // what is scanned: the source, or one of its partitions
  std::vector<VolumeEntry> volumes;
  PartitionRecordList records;  // keeps the partition devices alive
};

// The target for --partition (empty: the whole source). On a partition number that does
// not exist returns the message to print, with the numbers that do.
std::optional<std::string> ChooseScanTarget(OpenedSource& source, const std::string& partition,
                                            ScanTarget& target);

// "partition 1 (FAT32) runs 430080 sectors (210.0 MB) past the end of the source: ..." for a
// volume of a source that was cut short; empty for a whole one.
std::string CutVolumeWarning(int index, const PartitionRecord& record);

// Says on standard error which volumes of the target run past the end of the source.
void WarnAboutCutVolumes(const ScanTarget& target);

}  // namespace velmora::cli
