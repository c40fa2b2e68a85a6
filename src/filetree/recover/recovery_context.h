// The state one recovery carries from file to file.
#pragma once

#include <cstdint>

#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/ntfs_record_reader.h"
#include "storage/storage_dev.h"

namespace velmora {

enum RecoverResult : int32_t {
  RECOVER_OK = 0,
  RECOVER_FAILED = 1,   // this file failed; the walk goes on
  RECOVER_ABORTED = 2,  // the user stopped; unwind everything
};

struct RecoveryContext {
  IFileRecoverCallback* callback = nullptr;  // null for preview extraction
  IStorageDev* device = nullptr;             // the scanned device
  // Refreshed for every file from the file's volume root, so one context serves the
  // files of several volumes.
  uint64_t volumeStartSector = 0;
  int32_t sectorsPerCluster = 0;
  // Null when the tree holds no NTFS volume: resident and encrypted files then fail.
  INtfsRecordReader* recordReader = nullptr;

  // Totals of the run so far.
  uint64_t filesSaved = 0;
  uint64_t filesFailed = 0;
  uint64_t bytesWritten = 0;
};

// Counts `bytes` of file content as written and tells the callback. False when the user
// asked to stop.
bool ReportBytes(RecoveryContext* context, uint64_t bytes);

}  // namespace velmora
