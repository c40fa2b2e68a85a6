// The state one recovery carries from file to file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/ntfs_record_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

enum RecoverResult : int32_t {
  RECOVER_OK = 0,
  RECOVER_FAILED = 1,   // this file failed; the walk goes on
  RECOVER_ABORTED = 2,  // the user stopped; unwind everything
};

class CFileNode;

// Suffix of a file that could not be written whole: it never keeps its real name.
inline constexpr const char* INCOMPLETE_FILE_SUFFIX = ".incomplete";

// What became of one file the writer was asked to save.
struct FileOutcome {
  CFileNode* node = nullptr;
  // The saved file; for a failed one the name it was meant to have (empty when no name
  // could even be created).
  std::string path;
  bool saved = false;
  // Saved whole, but some of its sectors could not be read: those bytes are zeros.
  bool damaged = false;
  // A failed file whose written part was kept: "NAME.incomplete" (numbered when taken).
  // Empty when nothing was kept (nothing had been written, or it could not be renamed).
  std::string keptAs;
  // Why a failed file failed: the system's text for the error, or what was wrong.
  std::string reason;
  // A saved file's SHA-256 as it was written (lower-case hex), when the context hashed it.
  std::string sha256;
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
  // A file with at least this many bytes to read from the device has its next pieces read
  // on a thread of their own while the previous ones are written; 0 for every file, the
  // largest value for none.
  uint64_t readAheadMinBytes = uint64_t{1} << 20;
  // Every saved file's bytes are hashed as they are written (FileOutcome::sha256).
  bool hashWritten = false;

  // Totals of the run so far.
  uint64_t filesSaved = 0;
  uint64_t filesFailed = 0;
  uint64_t filesDamaged = 0;
  uint64_t bytesWritten = 0;
  // One entry per file that was saved or failed, in the order of the walk.
  std::vector<FileOutcome> outcomes{};

  // A stop was asked for as a file was finished: that file is saved, and the walk ends after it.
  bool stopRequested = false;

  // The file being written: some of its data could not be read / why it failed.
  bool fileDamaged = false;
  std::string failReason{};
  // The file just saved: its SHA-256 as written, when hashWritten.
  std::string writtenSha256{};
};

// Counts `bytes` of file content as written and tells the callback. False when the user
// asked to stop.
bool ReportBytes(RecoveryContext* context, uint64_t bytes);

}  // namespace velmora
