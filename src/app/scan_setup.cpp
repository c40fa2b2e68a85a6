/*
 * Turns a run's choices into scan options and a ScanTarget, and runs the scan. The records have to
 * be listed before either targeting function is called, as both build target.volumes from them.
 * The device pointer in a target is borrowed from its records or from the source, so that owner
 * must outlive the scan.
 */
#include "app/scan_setup.h"

#include "app/found_volumes.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_context.h"
#include "scanners/file_system_probes.h"
#include "storage/tables/partition_table_analyze.h"

namespace velmora {

ScanOptions MakeScanOptions(const ScanChoices& choices) {
  ScanOptions options;
  options.rawOnly = choices.rawOnly ? 1 : 0;
  options.rawEnabled = choices.noRaw ? 0 : 1;
  options.rawMaxFileSize = choices.rawMaxFileSize;
  options.rawTypeIds =
      choices.rawTypeIds.empty() ? RawTypeCatalogue::Instance().AllTypeIds() : choices.rawTypeIds;
  return options;
}

void ListScanSourceRecords(OpenedSource& source, ScanTarget& target) {
  CPartitionTableAnalyze analyze(MakeFileSystemProbeSteps());
  analyze.AnalyzeDisk(source.device.get(), target.records);
}

void AddLostScanSourceRecords(OpenedSource& source, ScanTarget& target) {
  SearchAndMerge(source, target.records);
}

bool TargetPartition(size_t number, ScanTarget& target) {
  // Zero is tested first because number - 1 would wrap around.
  if (number == 0 || number > target.records.size() || !target.records[number - 1]->device) return false;
  const PartitionRecord& record = *target.records[number - 1];
  target.device = record.device.get();
  // The volume starts at 0, not at record.startSector, because sectors are counted on the
  // partition's own device here.
  target.volumes.push_back({record.fileSystemType, 0, record.sectorCount});
  return true;
}

void TargetWholeSource(OpenedSource& source, ScanTarget& target) {
  target.device = source.device.get();
  if (source.kind == SourceKind::Partition) {
    // A partition's own device: the volume is the one that starts at its sector 0.
    for (const auto& r : target.records) {
      if (r->startSector == 0) target.volumes.push_back({r->fileSystemType, 0, r->sectorCount});
    }
    return;
  }
  for (const auto& r : target.records)
    target.volumes.push_back({r->fileSystemType, r->startSector, r->sectorCount});
}

ScanAndBuildResult RunScanAndBuild(const ScanOptions& options, const ScanAndBuildRequest& request,
                                   IScanFlowProgress* progress) {
  // The controllers are made from this local context, so it has to stay alive until
  // BuildRootFileNode returns.
  ScanContext context(options);
  return BuildRootFileNode(context, request, MakeScanControllers(context), progress);
}

}  // namespace velmora
