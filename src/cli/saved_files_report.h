// The saved-files report that `recover` leaves in the destination: report.json and
// report.csv, one entry per file it tried to save. Scripts and auditors check a recovery
// against it: where each file came from (its path in the found tree and the byte offset of
// its first extent on the source), what it was (state, size), where it went and the SHA-256
// of what was written; for a file that could not be saved, why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filetree/file_node.h"

namespace velmora::cli {

struct ReportEntry {
  bool saved = false;
  bool damaged = false;                 // saved with zeros where the source could not be read
  std::string savedPath;                // absolute; for a failed file the path it was meant to have
  std::string keptAs;                   // a failed file's incomplete data, when kept
  std::string originalPath;             // "/1 FAT32/DCIM/IMG_0001.JPG", as the found tree names it
  std::string state;                    // "existing", "deleted", "carved" ...
  int64_t size = 0;                     // the file's size in the found tree
  std::optional<int64_t> sourceOffset;  // byte offset of its first extent on the source
  std::string sha256;                   // of the saved file's bytes, lower-case hex; empty when failed
  std::string reason;                   // why a failed file failed
  bool nameGuessed = false;             // a letter of its deleted name was guessed
};

// The report entry of one file the writer tried, by its node and the path it used; its
// SHA-256 is left for ReadBackSha256.
ReportEntry MakeReportEntry(CFileNode* node, bool saved, bool damaged, const std::string& path,
                            const std::string& keptAs, const std::string& reason);

// Reads every saved file of `entries` back for its SHA-256, so that the hash is of what reached
// the disk; the files are shared out between this thread and a helper. A file that cannot be
// read back keeps an empty hash.
void ReadBackSha256(std::vector<ReportEntry>& entries);

// The path of a node in the found tree: "/" and the names from the volume root down.
std::string TreePathOf(CFileNode* node);

// Lower-case hex SHA-256 of the file's bytes; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

struct ReportPaths {
  std::string json;
  std::string csv;
};

// Writes report.json and report.csv into `destination` (numbered as a pair, "report_000.json", when the
// names are taken: nothing is overwritten). Nullopt, after saying why, when they cannot be
// written.
std::optional<ReportPaths> WriteSavedFilesReport(const std::string& destination, const std::string& source,
                                                 bool complete, const std::vector<ReportEntry>& entries);

}  // namespace velmora::cli
