// The scan options of the command line read into the shared scan setup (app/scan_setup.h),
// with the messages a bad value prints.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scan_setup.h"
#include "cli/options.h"
#include "scan/scan_options.h"
#include "storage/devices/source_open.h"
#include "storage/tables/partition_record.h"

namespace velmora::cli {

// The scan options that --raw-only, --no-raw, --types and --max-size make, into `scan`. On a
// bad value returns the message to print.
std::optional<std::string> ApplyScanOptions(const ScanCommandOptions& options, ScanOptions& scan);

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
