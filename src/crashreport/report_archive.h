// The report archive: the chosen files, each under its bare name, deflated into one zip file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crashreport/report_files.h"

namespace velmora {

// `folder`/ + the program's file name with everything from its last dot replaced by ".zip"
// ("velmora-gui" has no dot and becomes "velmora-gui.zip"; a leading dot is no extension).
std::string ReportArchivePath(const std::string& folder, const std::string& programName);

struct PackResult {
  int32_t packed = 0;      // files put into the archive
  bool failed = false;     // the archive could not be made or a file not added
  std::string failedPath;  // what could not be created or read
};

// Packs the entries whose send flag is set and whose file still exists into `archivePath`,
// replacing an old archive. No archive is made when there is nothing to pack.
PackResult PackReportFiles(const std::vector<ReportFileEntry>& entries, const std::string& archivePath);

}  // namespace velmora
