/*
 * Gathers what is known about a source and prints it as JSON, as text or as both. RunInfo collects
 * the partition records, optionally merges in a quick search and opens a saved session, and hands
 * the results to the builders and printers, which only read them. A null search pointer means that
 * no search was asked for, which drops the search fields from the JSON and leaves the origin
 * column blank in the text.
 */
#include "cli/info_command.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/format_byte_size.h"
#include "app/found_volumes.h"
#include "app/scan_session_store.h"
#include "app/source_identity.h"
#include "cli/cli.h"
#include "cli/interrupts.h"
#include "cli/json_output.h"
#include "cli/progress_bar.h"
#include "cli/scan_arguments.h"
#include "cli/source.h"
#include "filetree/utf.h"
#include "scanners/file_system_probes.h"
#include "storage/tables/partition_table_analyze.h"

namespace velmora::cli {
namespace {

// "table", "found", or "table, found"; a volume found through a backup boot sector says so.
std::string Origin(const FoundVolumes* search, size_t index) {
  // Records below listedCount come from the table and later ones from the search alone. With
  // listedCount 2, index 0 gives "table", or "table, found" if the search met it too, while index
  // 2 gives "found".
  if (!search) return "table";
  std::string origin = index < search->listedCount ? "table" : "";
  if (search->found[index]) {
    origin += origin.empty() ? "found" : ", found";
    if (search->byBackup[index]) origin += " (backup boot sector)";
  }
  return origin;
}

// `records` and the `found` and `byBackup` arrays of `search` are parallel: position i means the
// same partition in each. Optional keys are left out rather than written as null or zero, so a
// reader must accept their absence.
nlohmann::ordered_json InfoJson(const std::string& path, const OpenedSource& source,
                                const PartitionRecordList& records, const FoundVolumes* search) {
  nlohmann::ordered_json out = {{"source", AbsolutePath(path)},
                                {"kind", KindName(source)},
                                {"sectors", source.sectors},
                                {"bytes", source.bytes},
                                {"partitions", nlohmann::ordered_json::array()}};
  if (source.trailingBytes) out["trailingBytes"] = source.trailingBytes;
  if (source.container != ContainerKind::None) {
    // "sectors" and "bytes" above are the disk inside; here is what holds it.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& file : source.containerFiles) files.push_back(AbsolutePath(file));
    out["container"] = {{"format", ContainerKindName(source.container)},
                        {"title", ContainerKindTitle(source.container)},
                        {"files", files}};
  }
  int index = 1;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    nlohmann::ordered_json entry = {{"index", index++},
                                    {"start", r->startSector},
                                    {"sectors", r->sectorCount},
                                    {"fileSystem", GetFileSystemName(r->fileSystemType)},
                                    {"label", Utf16ToUtf8(r->volumeLabel)},
                                    {"missingSectors", r->missingSectors}};
    // Without a search these three keys are missing, which keeps "not looked for" apart from a
    // false that says the search did not find it.
    if (search) {
      entry["listed"] = i < search->listedCount;
      entry["found"] = static_cast<bool>(search->found[i]);
      entry["backupBootSector"] = static_cast<bool>(search->byBackup[i]);
    }
    out["partitions"].push_back(entry);
  }
  if (search) {
    // The volumes as the search itself found them: a listed partition keeps the table's size
    // above, while here a volume has its file system's own.
    nlohmann::ordered_json volumes = nlohmann::ordered_json::array();
    for (const auto& v : search->volumes) {
      // The stored index counts from zero; adding one follows the numbering of the partitions
      // array.
      volumes.push_back({{"index", v.index + 1},
                         {"start", v.startSector},
                         {"sectors", v.sectorCount},
                         {"fileSystem", GetFileSystemName(v.fileSystemType)},
                         {"label", Utf16ToUtf8(v.volumeLabel)},
                         {"backupBootSector", v.byBackup}});
    }
    // When "complete" is false the list holds what was found before the stop, so a volume missing
    // from it is not proof of absence.
    out["search"] = {{"complete", search->completed}, {"volumes", volumes}};
  }
  return out;
}

// Prints the source line, the container and trailing-byte notes if they apply, the table, and then
// the warnings, so that long warnings do not break up the columns.
void PrintText(const std::string& path, const OpenedSource& source, const PartitionRecordList& records,
               const FoundVolumes* search) {
  std::printf("%s: %s, %" PRId64 " sectors (%s, %" PRId64 " bytes)\n", path.c_str(), KindName(source).c_str(),
              source.sectors, FormatByteSize(source.bytes).c_str(), source.bytes);
  if (source.container != ContainerKind::None) {
    std::printf("container: %s of %zu file%s; the disk inside has %" PRId64 " sectors (%s)\n",
                ContainerKindTitle(source.container), source.containerFiles.size(),
                source.containerFiles.size() == 1 ? "" : "s", source.sectors,
                FormatByteSize(source.bytes).c_str());
  }
  if (source.trailingBytes) {
    std::printf("note: the last %" PRId64 " bytes do not fill a 512-byte sector and are not read\n",
                source.trailingBytes);
  }
  if (records.empty()) {
    std::printf(search ? "no partitions found, and the quick search found no volume\n"
                       : "no partitions found\n");
  } else {
    std::printf("%3s  %12s  %12s  %10s  %-11s  %-12s  %s\n", "#", "start", "sectors", "size", "file system",
                "label", search ? "origin" : "");
    for (size_t i = 0; i < records.size(); ++i) {
      const auto& r = records[i];
      // The strings made inside this call live until the whole statement ends, so their c_str()
      // pointers are good while printf runs. The size column turns sectors into bytes: 2048
      // sectors give 2048 * 512 = 1048576.
      std::printf("%3zu  %12" PRId64 "  %12" PRId64 "  %10s  %-11s  %-12s  %s\n", i + 1, r->startSector,
                  r->sectorCount, FormatByteSize(r->sectorCount * 512).c_str(),
                  GetFileSystemName(r->fileSystemType), Utf16ToUtf8(r->volumeLabel).c_str(),
                  search ? Origin(search, i).c_str() : "");
    }
  }
  if (search && !search->completed) std::printf("The quick search was stopped early: results are partial.\n");
  for (size_t i = 0; i < records.size(); ++i) {
    // An empty warning means there is nothing to say about this partition. The number passed is
    // the one-based one shown in the table.
    const std::string warning = CutVolumeWarning(static_cast<int>(i + 1), *records[i]);
    if (!warning.empty()) std::printf("warning: %s\n", warning.c_str());
  }
}

// What a session file holds; info never scans.
nlohmann::ordered_json SessionJson(const ScanSessionStore& store) {
  // Null when nothing has been saved; the object then has just the path and two false flags, and
  // the counts are left out rather than given as zero.
  const ScanSessionData* saved = store.Saved();
  nlohmann::ordered_json out = {
      {"path", AbsolutePath(store.Path())}, {"exists", saved != nullptr}, {"scanned", false}};
  if (saved) {
    out["complete"] = saved->facts.complete;
    out["sectorsRead"] = saved->facts.sectorsRead;
    out["candidates"] = saved->candidates.size();
    out["carvedFiles"] = saved->carved.size();
    out["unreadableRanges"] = saved->unreadable.size();
  }
  return out;
}

void PrintSession(const ScanSessionStore& store) {
  const ScanSessionData* saved = store.Saved();
  if (!saved) {
    std::printf("Session %s: none saved yet.\n", store.Path().c_str());
    return;
  }
  std::printf("Session %s: the %s scan of this source, %" PRIu64 " of %" PRId64
              " sectors searched, %zu candidate volumes, %zu carved files.\n",
              store.Path().c_str(), saved->facts.complete ? "complete" : "unfinished",
              saved->facts.sectorsRead, saved->source.sectors, saved->candidates.size(),
              saved->carved.size());
}

}  // namespace

// The JSON target is checked before the source is opened, so a bad file name fails before any
// reading. A stopped search still has its partial results printed, and the exit status tells of
// the stop.
int RunInfo(const InfoOptions& options, const CommonOptions& common) {
  if (!options.json.empty() && !CheckJsonTarget(options.json)) return EXIT_DESTINATION;
  auto source = OpenSourceOrReport(options.source);
  if (!source) return EXIT_SOURCE;
  CPartitionTableAnalyze analyze(MakeFileSystemProbeSteps());
  PartitionRecordList records;
  analyze.AnalyzeDisk(source->device.get(), records);
  std::optional<FoundVolumes> search;
  if (options.search) {
    ProgressBar bar(!common.quiet);
    bool started = false;
    // Compared with the count at the start, so presses made earlier do not stop this search.
    // Starting from 0, one Ctrl-C makes 1 > 0 and asks it to stop.
    const int interruptsAtStart = Interrupts().load();
    search = SearchAndMerge(
        *source, records, [&] { return Interrupts().load() > interruptsAtStart; },
        [&](int64_t done, int64_t total) {
          // The bar starts at the first progress call because the total is first known there.
          if (!started) bar.Start("Searching for lost partitions", static_cast<uint64_t>(total), 0);
          started = true;
          bar.Update(static_cast<uint64_t>(done));
        });
    bar.Finish();
  }
  // Points into `search`, which must stay alive and unchanged while the output is made.
  const FoundVolumes* found = search ? &*search : nullptr;
  const int status = found && !found->completed ? EXIT_STOPPED : EXIT_DONE;
  std::unique_ptr<ScanSessionStore> session;
  if (!options.session.empty()) {
    // This command takes no scan options, so the store gets default ones, and AcceptAnyOptions is
    // called before Open, the step that can fail. A failure ends the command before anything has
    // been printed.
    session = std::make_unique<ScanSessionStore>(
        options.session, ComputeSourceIdentity(source->device.get(), options.source), ScanOptions{}, nullptr);
    session->AcceptAnyOptions();
    if (const std::string error = session->Open(); !error.empty()) {
      std::fprintf(stderr, "velmora: %s\n", error.c_str());
      return EXIT_USAGE;
    }
  }
  if (!options.json.empty()) {
    auto json = InfoJson(options.source, *source, records, found);
    if (session) json["session"] = SessionJson(*session);
    // A failed write takes precedence over the status of a stopped search.
    if (!WriteJson(options.json, json)) return EXIT_DESTINATION;
    // With "-" the JSON is on standard output, and text after it would spoil the document. With a
    // file name, the text is printed as well.
    if (options.json == "-") return status;
  }
  PrintText(options.source, *source, records, found);
  if (session) PrintSession(*session);
  return status;
}

}  // namespace velmora::cli
