// Turning the scan options of the command line into the engine's settings and choosing what
// is scanned: the whole source matched against all its volumes, or one partition of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/volume_entry.h"
#include "cli/options.h"
#include "storage/partition_record.h"
#include "storage/source_open.h"

namespace velmora::cli {

// Applies --raw-only, --no-raw, --types and --max-size to the process's scan options. On a
// bad --types list returns the message to print.
std::optional<std::string> ApplyScanOptions(const ScanCommandOptions& options);

struct ScanTarget {
  IStorageDev* device = nullptr;  // what is scanned: the source, or one of its partitions
  std::vector<VolumeEntry> volumes;
  PartitionRecordList records;  // keeps the partition devices alive
};

// The target for `options.partition` (0: the whole source). On a partition number that does
// not exist returns the message to print.
std::optional<std::string> ChooseScanTarget(OpenedSource& source, int partition, ScanTarget& target);

}  // namespace velmora::cli
