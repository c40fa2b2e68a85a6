// --session FILE of scan, recover and info: the saved scan of SOURCE that a run uses instead
// of scanning, or saves its scan into.
#pragma once

#include <memory>
#include <string>

#include "app/scan_session_store.h"
#include "storage/devices/source_open.h"

namespace velmora::cli {

// The session for `device` (what is scanned, read for its identity) of `source`, opened from
// `path` for a scan with `options`. Null when `path` is empty; on a file that cannot be
// used prints why and sets *refused.
std::unique_ptr<ScanSessionStore> OpenSessionOption(const std::string& path, const std::string& sourcePath,
                                                    OpenedSource& source, IStorageDev* device,
                                                    const ScanOptions& options, bool* refused);

// Says on standard error when the session could not be written.
void ReportSessionSave(const ScanSessionStore* store);

}  // namespace velmora::cli
