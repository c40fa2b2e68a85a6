// The scan setup that the command line and the wizard share: the scan options that a run's
// choices make, what is scanned (the whole source matched against all its volumes, or one
// partition of it), and the scan itself, run with a context of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "app/volume_entry.h"
#include "scan/scan_options.h"
#include "storage/devices/source_open.h"
#include "storage/tables/partition_record.h"

namespace velmora {

// Carved files whose end cannot be seen stop at DEFAULT_RAW_MAX_FILE_SIZE unless the run
// chooses another limit, from 1 byte to MAX_CARVE_SIZE_LIMIT (1 TiB).
inline constexpr int64_t MAX_CARVE_SIZE_LIMIT = int64_t{1} << 40;

// What a run chooses about carving; everything else keeps the defaults.
struct ScanChoices {
  bool rawOnly = false;  // the RAW controller alone
  bool noRaw = false;    // no carving at all
  int64_t rawMaxFileSize = DEFAULT_RAW_MAX_FILE_SIZE;
  std::vector<int32_t> rawTypeIds;  // the types carved, in this order; empty: every type
};

// The defaults with the choices applied; an empty type list selects every type of the
// catalogue, in catalogue order.
ScanOptions MakeScanOptions(const ScanChoices& choices);

struct ScanTarget {
  IStorageDev* device = nullptr;  // what is scanned: the source, or one of its partitions
  std::vector<VolumeEntry> volumes;
  PartitionRecordList records;  // keeps the partition devices alive
};

// Lists the source's partition records (tables and file systems) into `target.records`.
void ListScanSourceRecords(OpenedSource& source, ScanTarget& target);
// Appends the volumes the quick lost-partition search finds to `target.records`.
void AddLostScanSourceRecords(OpenedSource& source, ScanTarget& target);
// Targets partition `number` (1 = the first record) alone; false when its device cannot be
// opened. `number` must be a listed one.
bool TargetPartition(size_t number, ScanTarget& target);
// Targets the whole source, matched against every listed volume (on a partition's own
// device, the volume at its sector 0).
void TargetWholeSource(OpenedSource& source, ScanTarget& target);

// The whole scan and build of `request` with a context made from `options`: the controllers
// the options ask for, one pass, the tree builds.
ScanAndBuildResult RunScanAndBuild(const ScanOptions& options, const ScanAndBuildRequest& request,
                                   IScanFlowProgress* progress);

}  // namespace velmora
