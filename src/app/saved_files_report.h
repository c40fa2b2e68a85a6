// The saved-files report a save leaves in the destination: report.json and report.csv, one
// entry per file it tried to save. Scripts and auditors check a recovery against it: where
// each file came from (its path in the found tree and the byte offset of its first extent on
// the source), what it was (state, size), where it went and the SHA-256 of what was
// written; for a file that could not be saved, why.
//
// The report is written as the save goes, under temporary names in the destination, and
// renamed into place only when it is whole, so a report under its real name always parses.
// A small reserve file keeps room for its end: when the destination fills up, the report
// ends at the last whole entry that fitted and says how many entries were left out.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "filetree/file_node.h"
#include "platform/report_file.h"

namespace velmora {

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
  std::string verdict;  // "intact", "damaged", "overwritten", "unchecked"; empty when not judged
  std::string verdictReason;
};

// The report entry of one file the writer tried, by its node and the path it used; its
// SHA-256 is the one the writer took as it wrote the file (FileOutcome::sha256).
ReportEntry MakeReportEntry(CFileNode* node, bool saved, bool damaged, const std::string& path,
                            const std::string& keptAs, const std::string& reason);

// The path of a node in the found tree: "/" and the names from the volume root down.
std::string TreePathOf(CFileNode* node);

// Lower-case hex SHA-256 of the file's bytes; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

struct ReportPaths {
  std::string json;
  std::string csv;
};

// Room kept for the end of the report while the save runs, at most.
inline constexpr uint64_t REPORT_RESERVE_BYTES = uint64_t{256} << 10;

class SavedFilesReport {
 public:
  SavedFilesReport() = default;
  // A report that was not finished leaves nothing behind.
  ~SavedFilesReport();
  SavedFilesReport(const SavedFilesReport&) = delete;
  SavedFilesReport& operator=(const SavedFilesReport&) = delete;

  // Starts report.json and report.csv under temporary names in `destination` and keeps
  // `reserveBytes` there for their end. `complete` is what the report says unless Finish
  // is told otherwise. False, with the reason in `error`, when they cannot be created.
  bool Open(const std::string& destination, const std::string& source, bool complete, uint64_t reserveBytes,
            std::string* error);
  // Appends one entry (its SHA-256 already set). A saved file's entry is written at once;
  // a failed file's JSON entry waits for the "failed" list, which follows the saved ones.
  void Add(const ReportEntry& entry);
  // Writes the end and renames both files into place: "report.json" and "report.csv", or
  // the first free numbered pair ("report_000.json"); nothing is overwritten. Nullopt, with
  // the reason in `error`, when the report could not be completed (its temporary files
  // are removed).
  std::optional<ReportPaths> Finish(bool complete, std::string* error);

  // Entries that did not fit because the destination was full.
  uint64_t EntriesLeftOut() const { return leftOut_; }

 private:
  struct Part {
    platform::ReportFile file;
    std::string path;
  };
  // Appends `json` and `csv` to both files, or neither: on a failure both are cut back.
  bool AppendBoth(const std::string& json, const std::string& csv);
  bool WriteEnd(bool complete);
  bool SetComplete(bool complete);
  void RemoveTemporaries();

  std::string folder_;
  Part json_;
  Part csv_;
  std::string reservePath_;
  bool headerComplete_ = false;
  uint64_t completeOffset_ = 0;  // where the header's true/false starts in the JSON file
  uint64_t reserveBytes_ = 0;
  uint64_t savedCount_ = 0;
  bool cut_ = false;  // the destination is full: further entries are left out
  uint64_t leftOut_ = 0;
  // Where the last saved entries begin in the JSON file, so that they can be taken back when a
  // full destination leaves no room even for the report's last bytes.
  std::deque<uint64_t> entryStarts_;
  // Entries of files that failed, as JSON text (the "failed" list comes last), and after a
  // cut their CSV rows too: written within the reserve at the end.
  std::vector<std::string> failedJson_;
  std::vector<std::string> csvAfterCut_;
  bool finished_ = false;
};

}  // namespace velmora
