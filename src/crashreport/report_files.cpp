/*
 * Looks up a fixed table of candidate files in one folder and describes those worth sending. File
 * system errors are taken as codes, so they drop an entry instead of throwing.
 */
#include "crashreport/report_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "crashreport/crash_dump.h"

namespace velmora {

// Adding 512 rounds to the nearest KiB: 1535 bytes give 1, 1536 give 2, and 100 give 0, which is
// raised to 1.
int64_t ReportSizeKiB(int64_t bytes) { return std::max<int64_t>(1, (bytes + 512) / 1024); }

std::vector<ReportFileEntry> ListReportFiles(const std::string& folder) {
  struct Candidate {
    ReportFileKind kind;
    const char* name;
    const char* description;
    const char* type;
  };
  static constexpr Candidate CANDIDATES[] = {
      {ReportFileKind::Log, CRASH_LOG_NAME, "log file", "Text Document"},
      {ReportFileKind::Dump, CRASH_DUMP_NAME, "crash dump file", "DMP File"},
  };
  std::vector<ReportFileEntry> entries;
  for (const Candidate& c : CANDIDATES) {
    const std::string path = folder + "/" + c.name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    const auto bytes = std::filesystem::file_size(path, error);
    // The file can vanish after the check above, so the size call's error is tested as well.
    if (error || bytes == 0) continue;
    entries.push_back(
        {c.kind, path, c.description, c.type, ReportSizeKiB(static_cast<int64_t>(bytes)), true});
  }
  return entries;
}

}  // namespace velmora
