#include "cli/info_command.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/format_byte_size.h"
#include "cli/cli.h"
#include "cli/source.h"
#include "filetree/utf.h"
#include "scanners/file_system_probes.h"
#include "storage/partition_table_analyze.h"

namespace velmora::cli {
namespace {

void PrintJson(const std::string& path, const OpenedSource& source, const PartitionRecordList& records) {
  nlohmann::ordered_json out = {{"source", path},
                                {"kind", KindName(source)},
                                {"sectors", source.sectors},
                                {"bytes", source.bytes},
                                {"partitions", nlohmann::ordered_json::array()}};
  if (source.trailingBytes) out["trailingBytes"] = source.trailingBytes;
  int index = 1;
  for (const auto& r : records) {
    out["partitions"].push_back({{"index", index++},
                                 {"start", r->startSector},
                                 {"sectors", r->sectorCount},
                                 {"fileSystem", GetFileSystemName(r->fileSystemType)},
                                 {"label", Utf16ToUtf8(r->volumeLabel)}});
  }
  std::printf("%s\n", out.dump(2).c_str());
}

void PrintText(const std::string& path, const OpenedSource& source, const PartitionRecordList& records) {
  std::printf("%s: %s, %" PRId64 " sectors (%s, %" PRId64 " bytes)\n", path.c_str(), KindName(source).c_str(),
              source.sectors, FormatByteSize(source.bytes).c_str(), source.bytes);
  if (source.trailingBytes) {
    std::printf("note: the last %" PRId64 " bytes do not fill a 512-byte sector and are not read\n",
                source.trailingBytes);
  }
  if (records.empty()) {
    std::printf("no partitions found\n");
    return;
  }
  std::printf("%3s  %12s  %12s  %10s  %-11s  %s\n", "#", "start", "sectors", "size", "file system", "label");
  int index = 1;
  for (const auto& r : records) {
    std::printf("%3d  %12" PRId64 "  %12" PRId64 "  %10s  %-11s  %s\n", index++, r->startSector,
                r->sectorCount, FormatByteSize(r->sectorCount * 512).c_str(),
                GetFileSystemName(r->fileSystemType), Utf16ToUtf8(r->volumeLabel).c_str());
  }
}

}  // namespace

int RunInfo(const InfoOptions& options, const CommonOptions&) {
  auto source = OpenSourceOrReport(options.source);
  if (!source) return EXIT_SOURCE;
  CPartitionTableAnalyze analyze(MakeFileSystemProbeSteps());
  PartitionRecordList records;
  analyze.AnalyzeDisk(source->device.get(), records);
  if (options.json) {
    PrintJson(options.source, *source, records);
  } else {
    PrintText(options.source, *source, records);
  }
  return EXIT_DONE;
}

}  // namespace velmora::cli
