/*
 * Writes the command line's scan choices into the process-wide ScanOptions and fills a ScanTarget
 * with a device and its volumes. Both steps return nullopt on success or the text to print. Volume
 * starts are counted from the first sector of the chosen device, so they differ between one
 * partition and the whole source.
 */
#include "cli/scan_setup.h"

#include <sstream>

#include "app/scan_options.h"
#include "cli/found_volumes.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scanners/file_system_probes.h"
#include "storage/partition_table_analyze.h"

namespace velmora::cli {
namespace {

// Stops at the first unknown item; the types before it are already in `out`.
std::optional<std::string> ParseTypes(const std::string& list, std::vector<int32_t>& out) {
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty() && item.front() == '.') item.erase(item.begin());
    if (item.empty()) continue;
    const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(Utf8ToUtf16(item));
    if (!entry) return "unknown file type '" + item + "' in --types";
    out.push_back(entry->typeId);
  }
  if (out.empty()) return std::string("--types names no file type");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ApplyScanOptions(const ScanCommandOptions& options) {
  ScanOptions& scan = GetScanOptions();
  scan.rawOnly = options.rawOnly ? 1 : 0;
  scan.rawEnabled = options.noRaw ? 0 : 1;
  scan.rawMaxFileSize = options.maxSize;
  // The options object outlives the call, so types from an earlier one must go before new ones are
  // appended.
  scan.rawTypeIds.clear();
  if (options.types.empty()) {
    scan.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
    return std::nullopt;
  }
  return ParseTypes(options.types, scan.rawTypeIds);
}

std::optional<std::string> ChooseScanTarget(OpenedSource& source, int partition, ScanTarget& target) {
  CPartitionTableAnalyze analyze(MakeFileSystemProbeSteps());
  analyze.AnalyzeDisk(source.device.get(), target.records);
  // Numbers past the listed records name the volumes of the quick lost-partition search.
  if (partition > 0 && static_cast<size_t>(partition) > target.records.size()) {
    SearchAndMerge(source, target.records);
  }
  // Checked after the search, when the list is final. A record without a device is refused like a
  // missing number.
  if (partition > 0) {
    if (static_cast<size_t>(partition) > target.records.size() || !target.records[partition - 1]->device) {
      return "there is no partition " + std::to_string(partition) + " (velmora info --search lists " +
             std::to_string(target.records.size()) + ")";
    }
    const PartitionRecord& record = *target.records[partition - 1];
    target.device = record.device.get();
    // The device is the partition itself, so a record that starts at sector 2048 of the disk is
    // entered here at 0.
    target.volumes.push_back({record.fileSystemType, 0, record.sectorCount});
    return std::nullopt;
  }
  target.device = source.device.get();
  if (source.kind == SourceKind::Partition) {
    // A partition's own device: the volume is the one that starts at its sector 0.
    for (const auto& r : target.records) {
      if (r->startSector == 0) target.volumes.push_back({r->fileSystemType, 0, r->sectorCount});
    }
    return std::nullopt;
  }
  // On a whole disk each volume keeps its own start sector.
  for (const auto& r : target.records)
    target.volumes.push_back({r->fileSystemType, r->startSector, r->sectorCount});
  return std::nullopt;
}

}  // namespace velmora::cli
