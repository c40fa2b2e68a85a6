// The files a crash report can send: the supervisor's copy of the log, then the crash dump,
// each listed when it exists and is not empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

enum class ReportFileKind { Log, Dump };

struct ReportFileEntry {
  ReportFileKind kind = ReportFileKind::Log;
  std::string path;         // full path
  std::string description;  // "log file" or "crash dump file"
  std::string type;         // "Text Document" or "DMP File"
  int64_t sizeKiB = 0;      // (bytes + 512) / 1024, at least 1
  bool send = true;         // the user may clear it
};

// The entries for the files of `folder`, log first; missing and empty files are left out.
std::vector<ReportFileEntry> ListReportFiles(const std::string& folder);

// Size in KiB as the report shows it: rounded, and at least 1.
int64_t ReportSizeKiB(int64_t bytes);

}  // namespace velmora
