/*
 * Turns the text of the scan options into scan settings and a target, returning nullopt for
 * success and otherwise the text to print. ApplyScanOptions gathers the values in a ScanChoices
 * and builds the settings from it only when nothing was refused, so a bad value leaves `scan` as
 * it was. ChooseScanTarget fills the target's records before it picks one partition or the whole
 * source, and WarnAboutCutVolumes walks those same records.
 */
#include "cli/scan_arguments.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/format_byte_size.h"
#include "cli/option_values.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora::cli {
namespace {

std::string KnownExtensionList() {
  std::string list;
  for (const auto& group : RawTypeCatalogue::Instance().Groups()) {
    for (const auto& entry : group.entries) {
      for (const auto& extension : ShownExtensions(entry))
        list += (list.empty() ? "" : ",") + Utf16ToUtf8(extension);
    }
  }
  return list;
}

// Goes through the whole list before it fails, so one message names all unknown items: "jpg,
// foo,.bar" with only jpg known reports 'foo', 'bar'. By then `out` can already hold the known
// types.
std::optional<std::string> ParseTypes(const std::string& list, std::vector<int32_t>& out) {
  std::stringstream in(list);
  std::string item;
  std::vector<std::string> unknown;
  while (std::getline(in, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    // Drops one dot, after the spaces are gone, so " .jpg" is looked up as "jpg".
    if (!item.empty() && item.front() == '.') item.erase(item.begin());
    if (item.empty()) continue;
    const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByShownExtension(Utf8ToUtf16(item));
    if (!entry) {
      unknown.push_back(item);
      continue;
    }
    // Two extensions of one entry share its type id, which is kept once, at its first mention.
    if (std::find(out.begin(), out.end(), entry->typeId) == out.end()) out.push_back(entry->typeId);
  }
  if (!unknown.empty()) {
    std::string names;
    for (const auto& u : unknown) names += (names.empty() ? "'" : ", '") + u + "'";
    return "--types: unknown file type " + names + "; known types: " + KnownExtensionList() +
           " ('velmora types' lists them with their names)";
  }
  // Reached by a list such as "," or " . ", whose items are all empty after trimming.
  if (out.empty()) return "--types names no file type; known types: " + KnownExtensionList();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ApplyScanOptions(const ScanCommandOptions& options, ScanOptions& scan) {
  ScanChoices choices;
  choices.rawOnly = options.rawOnly;
  choices.noRaw = options.noRaw;
  if (!options.maxSize.empty()) {
    std::string message;
    const auto limit = ParseWholeNumber("--max-size", options.maxSize, 1, MAX_CARVE_SIZE_LIMIT, &message);
    if (!limit) return message;
    choices.rawMaxFileSize = *limit;
  }
  if (!options.types.empty()) {
    if (auto error = ParseTypes(options.types, choices.rawTypeIds)) return error;
  }
  scan = MakeScanOptions(choices);
  return std::nullopt;
}

std::optional<std::string> ChooseScanTarget(OpenedSource& source, const std::string& partitionText,
                                            ScanTarget& target) {
  ListScanSourceRecords(source, target);
  if (!partitionText.empty()) {
    // Numbers past the listed records name the volumes of the quick lost-partition search.
    std::string message;
    // The wide upper bound lets a number past the list through: with 3 records, 5 starts the
    // search. Text that does not parse counts as 0 and skips the search; its message comes from
    // the second parse.
    if (ParseWholeNumber("--partition", partitionText, 1, INT64_MAX, &message).value_or(0) >
        static_cast<int64_t>(target.records.size())) {
      AddLostScanSourceRecords(source, target);
    }
    // Counted again, since the search can have added records; 5 is then refused if only 4 exist.
    const int64_t count = static_cast<int64_t>(target.records.size());
    if (count == 0) {
      return std::string(
          "--partition: the source holds no partition records ('velmora info --search' lists them)");
    }
    const auto number = ParseWholeNumber("--partition", partitionText, 1, count, &message);
    if (!number) return message + " ('velmora info --search' lists the partitions)";
    const auto partition = static_cast<size_t>(*number);
    if (!TargetPartition(partition, target)) {
      return "--partition: partition " + std::to_string(partition) + " cannot be opened";
    }
    return std::nullopt;
  }
  TargetWholeSource(source, target);
  return std::nullopt;
}

std::string CutVolumeWarning(int index, const PartitionRecord& record) {
  if (record.missingSectors <= 0) return {};
  // For a volume of 1000 sectors with 200 missing, 800 are present.
  const int64_t present = record.sectorCount - record.missingSectors;
  return "partition " + std::to_string(index) + " (" + GetFileSystemName(record.fileSystemType) + ") runs " +
         std::to_string(record.missingSectors) + " sectors (" +
         FormatByteSize(record.missingSectors * SECTOR_SIZE) +
         ") past the end of the source, which was cut short: only its first " + std::to_string(present) +
         " of " + std::to_string(record.sectorCount) +
         " sectors can be read, and files stored past them are damaged";
}

void WarnAboutCutVolumes(const ScanTarget& target) {
  int index = 1;
  for (const auto& r : target.records) {
    // The index also advances past whole volumes, so a warning carries the record's place in the
    // list, counted from 1 as --partition does.
    const std::string warning = CutVolumeWarning(index++, *r);
    if (!warning.empty()) std::fprintf(stderr, "velmora: warning: %s\n", warning.c_str());
  }
}

}  // namespace velmora::cli
