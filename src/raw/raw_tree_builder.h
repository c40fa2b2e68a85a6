// Turns the carved-file records into the "Raw Files" branch: one folder per type, named by
// the catalogue, holding files "FILE001.JPG", "FILE002.JPG", ... numbered in the order the
// files lie on the device. A type with more than 300 files is split into subfolders of 300
// ("1-300", "301-600", ..., the last one named up to the final count).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/raw_file_info.h"
#include "scan/scan_options.h"

namespace velmora {

class CFileNode;
class CFileSystemNode;
class IDIRBuildCallback;
class IIsClusterUsed;

inline constexpr int32_t RAW_FOLDER_FILE_LIMIT = 300;

class CRawTreeBuilder {
 public:
  // `options` (rawEnabled, rawTypeIds) are the scan's; the builder keeps its own copy.
  explicit CRawTreeBuilder(const ScanOptions& options);
  ~CRawTreeBuilder();
  CRawTreeBuilder(const CRawTreeBuilder&) = delete;
  CRawTreeBuilder& operator=(const CRawTreeBuilder&) = delete;

  // Builds the branch from the records of `records` (ascending start sector) and returns
  // its root, which the caller owns; null when the options' rawEnabled is 0 or, threaded,
  // when the worker cannot be started. Only records of a type in rawTypeIds, with a length,
  // and (given `usedMap`) not starting in a used cluster are listed. `callback` (may be
  // null) names the root, shows progress and can stop the walk; what was built so far is
  // kept. `threaded` runs the work on a worker thread and returns when it is done.
  CFileSystemNode* Build(IIterator<CRawFileInfo*>* records, IIsClusterUsed* usedMap,
                         IDIRBuildCallback* callback, bool threaded);

  bool IsRootCreated() const { return rootCreated != 0; }
  bool IsFinished() const { return finished != 0; }
  bool IsDone() const { return done.load(); }

 private:
  void Reset();
  void Work();
  void MakeRoot();
  int32_t CountUnusedRecords();
  void WalkRecords();
  bool IsListed(const CRawFileInfo& record);
  void AddRecord(const CRawFileInfo& record);
  CFileNode* MakeFolder(const std::u16string& name);
  CFileNode* MakeFile(const CRawFileInfo& record, int32_t number);
  void GroupFirstFolder(int32_t typeId);
  void NameLastSubfolders();
  std::u16string TypeFolderName(int32_t typeId) const;
  // The text from the callback, or the built-in English text without one.
  std::wstring LoadWideText(int32_t textId);

  ScanOptions options_;
  int32_t rootCreated = 0;
  int32_t finished = 0;
  CFileSystemNode* root = nullptr;
  std::vector<int32_t> countByType;
  std::vector<CFileNode*> folderByType;
  // The arguments of the running build.
  IIterator<CRawFileInfo*>* records = nullptr;
  IIsClusterUsed* usedMap = nullptr;
  IDIRBuildCallback* callback = nullptr;
  bool threaded = false;
  std::atomic<bool> done{false};
  std::vector<bool> selected;  // by type number, from rawTypeIds
};

}  // namespace velmora
