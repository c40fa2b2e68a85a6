// The recovery jobs: one volume root into a new folder below the destination, or one
// file into a given path (save or preview).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filetree/file_node.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

struct RecoveryJob {
  // In.
  IFileRecoverCallback* callback = nullptr;
  IStorageDev* device = nullptr;
  CFileNode* root = nullptr;  // a volume root (or the carved-files root)
  std::string destination;    // an existing folder
  INtfsRecordReader* recordReader = nullptr;
  // Threads that write the files (RecoverFolderOnWorkers); 1 writes them on the job's own
  // thread in walk order. The callback is then called from those threads, one call at a time.
  int saveWorkers = 1;
  // Each saved file's SHA-256 is taken as it is written (FileOutcome::sha256).
  bool hashWritten = false;
  // The files are written in the order their data lies on the source (RecoverFolderInCardOrder)
  // on `saveWorkers` threads, instead of folder by folder.
  bool cardOrder = false;

  // Out.
  std::string createdFolder;  // the volume's folder, e.g. "/dest/1 NTFS" or "/dest/1 NTFS_000"
  RecoverResult result = RECOVER_OK;
  uint64_t filesSaved = 0;
  uint64_t filesFailed = 0;
  uint64_t filesDamaged = 0;  // saved whole, with zeros where the source could not be read
  uint64_t bytesWritten = 0;
  bool aborted = false;
  // Every file tried, saved or not, in the order of the walk.
  std::vector<FileOutcome> outcomes;
};

// Creates destination/<root name> (numbered when the name is taken) and writes the
// root's checked subtree into it. False, with nothing created, when the job has no root,
// the destination is not an existing folder or the root is not checked at all; false
// too when the volume's folder cannot be created. Otherwise true, with the outcome in the
// job.
bool RecoverVolume(RecoveryJob* job);

// RecoverVolume on a worker thread; the caller blocks until it ends. False when the
// thread cannot start.
bool RecoverVolumeAsync(RecoveryJob* job);

// Recovers one file into `path`, which must not exist yet (a file is never overwritten).
// Recoveries of the same node never overlap. `job` (may be null) lends its record reader
// and receives the outcome. The file is written under a temporary name in `path`'s folder
// and renamed to `path` once whole. True only when the file was written completely;
// otherwise nothing is left under `path` (see SetAsideIncomplete).
bool RecoverSingleFile(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* node, RecoveryJob* job,
                       const std::string& path, bool threaded);

}  // namespace velmora
