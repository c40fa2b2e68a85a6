// One save of the checked files, the same for the command line and the wizard: every checked
// volume into its own new folder below the destination through the recovery writer, the
// figures counted one way (see SaveSummary), and report.json and report.csv written into
// the destination as the files are done.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/save_summary.h"
#include "app/saved_files_report.h"
#include "filetree/file_node.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

class IStorageDev;

struct SaveRequest {
  CFileNode* root = nullptr;      // the root of all trees; its checked volumes are saved
  IStorageDev* device = nullptr;  // the scanned device
  std::string destination;        // an existing folder that passed the destination checks
  std::string source;             // the source as the user named it, for the report
  // The scan read the whole source: the report says "complete" unless the save is stopped.
  bool scanComplete = true;
  bool writeReport = true;
  int saveWorkers = 0;  // 0: the writer's default
  // The files are read in the order their data lies on the source, in one sweep, instead of
  // folder by folder; the saved folder and the report are the same either way.
  bool cardOrder = true;
};

struct SaveResult {
  SaveSummary summary;
  // Per entry of summary.failures, in the same order: where the failed file's incomplete
  // data was kept ("" when nothing was kept).
  std::vector<std::string> failuresKeptAs;
  std::vector<std::string> folders;  // the volume folders created, absolute
  std::optional<ReportPaths> report;
  std::string reportError;            // why there is no report, when there is none
  uint64_t reportEntriesLeftOut = 0;  // entries the full destination had no room for
};

// Told about every file as its outcome is known, with its path as the report gives it
// (absolute, unique among the failures). Called on the caller's thread.
using SavedFileObserver = std::function<void(const FileOutcome&)>;

// Saves every checked volume below `request.root`; `callback` sees the writer's progress
// and may stop it (the save then ends after the current file, stopped).
SaveResult SaveCheckedFiles(const SaveRequest& request, IFileRecoverCallback* callback,
                            const SavedFileObserver& observer = {});

}  // namespace velmora
