// A session file on disk for one source: read once when opened (a missing file is a new
// session), used by the scan-and-build flow in place of a scan when it holds a complete one,
// and rewritten whole, atomically (a temporary file renamed over it), when a scan ends.
#pragma once

#include <memory>
#include <string>

#include "app/scan_session_data.h"
#include "app/scan_session_hook.h"

namespace velmora {

class CRescueDev;

class ScanSessionStore : public IScanSessionHook {
 public:
  // `rescue` (may be null) is the rescue reader in front of the source: a restored scan puts
  // its unreadable ranges there, a saved one takes them from there.
  ScanSessionStore(std::string path, SourceIdentity identity, ScanOptions options, CRescueDev* rescue);
  ~ScanSessionStore() override;

  // Reads the file when there is one. Empty on success (also for a new session), else why the
  // file cannot be used: "PATH cannot be used: it is the scan of another source ...". A file
  // that is refused is never used in part, and never overwritten.
  std::string Open();
  // For a look at the file only (info): Open then takes a scan of any options.
  void AcceptAnyOptions() { anyOptions_ = true; }
  bool HasSavedScan() const { return saved_ != nullptr; }
  // What Open read (null for a new session, and once Restore used it).
  const ScanSessionData* Saved() const { return saved_.get(); }
  bool SavedScanComplete() const { return saved_ && saved_->facts.complete; }
  // The user chose to scan again: the saved scan is not used (the new scan replaces it).
  void ForgetSaved() { saved_.reset(); }
  // Sectors the saved scan searched.
  uint64_t SavedSectorsRead() const { return saved_ ? saved_->facts.sectorsRead : 0; }

  bool Restore(IStorageDev* device, const std::vector<IFileSystemSearchController*>& controllers,
               SearchedPartitionList* found, CRawResultSet* carved, ScanAndBuildResult* result) override;
  void Save(const std::vector<IFileSystemSearchController*>& controllers, const SearchedPartitionList& found,
            const CRawResultSet& carved, const ScanAndBuildResult& result) override;

  // The last save's failure ("cannot write PATH: REASON"), or empty.
  const std::string& SaveError() const { return saveError_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  SourceIdentity identity_;
  ScanOptions options_;
  CRescueDev* rescue_;
  std::unique_ptr<ScanSessionData> saved_;
  bool refused_ = false;
  bool anyOptions_ = false;
  std::string saveError_;
};

// Writes `bytes` to `path` through a temporary file in the same folder that is flushed and
// renamed over it, so that the file is always either the old one or the new one whole.
// False with the reason in *error.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

// A copy of a candidate record of any kind.
std::unique_ptr<CSearchedPartitionInfo> CloneCandidate(const CSearchedPartitionInfo& candidate);

}  // namespace velmora
