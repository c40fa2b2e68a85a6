/*
 * Opens the scan session named on the command line, bound to the identity of the scanned device
 * and the scan options, and later reports a failed save as a warning.
 */
#include "cli/session_option.h"

#include <cstdio>

#include "app/source_identity.h"
#include "scan/scan_options.h"

namespace velmora::cli {

std::unique_ptr<ScanSessionStore> OpenSessionOption(const std::string& path, const std::string& sourcePath,
                                                    OpenedSource& source, IStorageDev* device,
                                                    const ScanOptions& options, bool* refused) {
  *refused = false;
  // A null result has two meanings: with *refused false no session was asked for, with *refused
  // true the file could not be used.
  if (path.empty()) return nullptr;
  auto store = std::make_unique<ScanSessionStore>(path, ComputeSourceIdentity(device, sourcePath), options,
                                                  source.rescue);
  const std::string error = store->Open();
  if (!error.empty()) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    *refused = true;
    return nullptr;
  }
  // This prints a notice only: the store is still returned, with *refused false, so the run goes
  // on.
  if (store->HasSavedScan() && !store->SavedScanComplete()) {
    // Taking a stopped scan up where it ended is not done yet: it is scanned again whole.
    std::fprintf(stderr,
                 "velmora: %s holds a scan stopped after %llu sectors; scanning again from the start\n",
                 path.c_str(), static_cast<unsigned long long>(store->SavedSectorsRead()));
  }
  return store;
}

void ReportSessionSave(const ScanSessionStore* store) {
  if (store && !store->SaveError().empty())
    std::fprintf(stderr, "velmora: warning: the scan was not saved: %s\n", store->SaveError().c_str());
}

}  // namespace velmora::cli
