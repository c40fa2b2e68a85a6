// Turns the base records of one NTFS volume into a file tree: files under their folders
// from the root folder (record 5) down, files whose folder cannot be reached under a
// "LostFiles" folder, grouped in made-up "#Dir%d" folders by the missing folder's number.
// Parent references match on the 48-bit record number only: a deleted file whose folder
// record was reused lands in the folder that now holds that record.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "filetree/file_node.h"
#include "scanners/ntfs/mft_layout.h"
#include "scanners/ntfs/ntfs_record_info.h"

namespace velmora {

class CFileNode;
class CFileSystemNode;
class IDIRBuildCallback;

// The root folder's record number, and the highest number of the reserved metafile records:
// an orphan folder numbered at or below it adopts nothing.
inline constexpr int64_t NTFS_ROOT_RECORD = 5;
inline constexpr int64_t NTFS_LAST_RESERVED_RECORD = 24;

class NtfsTreeRebuild {
 public:
  // `progress` may be null. `mft` (may be null) turns a folder's record sector into its
  // number when the record did not know it.
  NtfsTreeRebuild(IDIRBuildCallback* progress, const MftLayout* mft);

  // Places every record of `records` that has properties below `builder`; the records keep
  // only their scanRecord links. False when the user stopped: what was placed stays, the rest
  // is dropped.
  bool Rebuild(NtfsRecordList& records, CFileNode* builder);

  // Only the orphan steps: adoption among the records, then the "LostFiles" folder below
  // `builder` for those left over. False when the user stopped.
  bool DisposeOrphans(NtfsRecordList& records, CFileNode* builder);

 private:
  using Pending = std::multimap<int64_t, NtfsRecordInfo*>;
  using Orphans = std::multimap<int64_t, CFileNode*>;

  bool PlaceFromRoot(Pending& pending, CFileNode* builder);
  int64_t FolderNumber(const NtfsRecordInfo& folder) const;
  bool AdoptAndCollect(Pending& pending, CFileNode* builder);
  bool Adopt(Orphans& orphans);
  void CollectLost(Orphans& orphans, CFileNode* builder);
  TreePtr MadeUpFolder(const std::u16string& name, uint8_t state) const;
  bool Stopped(int32_t answer);

  IDIRBuildCallback* progress_;
  const MftLayout* mft_;
  bool stopped_ = false;
};

// A node holding the record's properties (moved out of it) with its scanRecord link set.
CFileNode* MakeRecordNode(NtfsRecordInfo& record);

// The root of a rebuilt volume: "%d NTFS" (ordinal + 1), its location and the label when it
// has 1 to 64 characters.
OwnedNode<CFileSystemNode> MakeNtfsVolumeRoot(int32_t ordinal, uint64_t startSector,
                                              int32_t sectorsPerCluster, const std::u16string& label);

// Moves every child of `from` below `to`, keeping their order.
void MoveChildren(CFileNode* from, CFileNode* to);

}  // namespace velmora
