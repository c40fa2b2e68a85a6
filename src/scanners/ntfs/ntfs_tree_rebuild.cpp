/*
 * Links loose file records into a folder tree by matching each record's parent number with a
 * folder's own number. Rebuild first places what the root can reach, and the records left over
 * become orphan nodes; DisposeOrphans starts directly with that second stage. Orphan folders then
 * adopt their children, and whatever still has no parent goes into a made-up folder for lost
 * files. In the orphan stage a null parent pointer is the mark of a node not yet placed. A stop
 * answer from the progress callback ends either stage early.
 */
#include "scanners/ntfs/ntfs_tree_rebuild.h"

#include <deque>
#include <string>
#include <vector>

#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "scan/dir_build_callback.h"
#include "scan/scan_string_table.h"

namespace velmora {
namespace {

constexpr size_t kMaxLabelLength = 64;

// Where wchar_t is wider than 16 bits, a code above 0xFFFF becomes a surrogate pair: 0x1F600 less
// 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
std::u16string ToU16(const std::wstring& text) {
  std::u16string out;
  for (wchar_t c : text) {
    const auto code = static_cast<uint32_t>(c);
    if (code > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

// Widens char by char without decoding, so it suits ASCII text only.
std::u16string AsciiU16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool IsAncestorOrSelf(const CFileNode* candidate, const CFileNode* node) {
  for (const CFileNode* at = node; at != nullptr; at = at->parent) {
    if (at == candidate) return true;
  }
  return false;
}

NtfsRecordInfo* RecordOf(const CFileNode* node) { return static_cast<NtfsRecordInfo*>(node->scanRecord); }

}  // namespace

// Releasing the properties leaves the record's pointer null, so a later Rebuild or DisposeOrphans
// over the same list skips this record. The node keeps a plain pointer to the record, which must
// therefore outlive any use of that link.
CFileNode* MakeRecordNode(NtfsRecordInfo& record) {
  auto* node = new CFileNode();
  node->SetProperties(record.properties.release());
  node->SetScanRecord(&record);
  return node;
}

OwnedNode<CFileSystemNode> MakeNtfsVolumeRoot(int32_t ordinal, uint64_t startSector,
                                              int32_t sectorsPerCluster, const std::u16string& label) {
  auto root = NewTreeNode<CFileSystemNode>(
      std::make_unique<CMyFileProperties>(AsciiU16(std::to_string(ordinal + 1) + " NTFS"), ATTR_DIRECTORY));
  root->SetVolumeLocation(startSector, sectorsPerCluster);
  root->SetFileSystemType(3);
  if (!label.empty() && label.size() <= kMaxLabelLength) root->SetVolumeLabel(label.c_str());
  return root;
}

void MoveChildren(CFileNode* from, CFileNode* to) {
  // The first child is fetched anew each round because removing it changes the list being walked.
  while (CFileNode* child = from->firstChild) {
    from->RemoveChild(child);
    to->AppendChild(child);
  }
}

NtfsTreeRebuild::NtfsTreeRebuild(IDIRBuildCallback* progress, const MftLayout* mft)
    : progress_(progress), mft_(mft) {}

// The stop is sticky: after one -1, every later answer counts as a stop too.
bool NtfsTreeRebuild::Stopped(int32_t answer) {
  if (answer == -1) stopped_ = true;
  return stopped_;
}

bool NtfsTreeRebuild::Rebuild(NtfsRecordList& records, CFileNode* builder) {
  Pending pending;
  for (auto& record : records) {
    // The root folder is the builder itself; its own record would otherwise show up as a
    // folder "." below the root (its parent is itself).
    if (record->properties && record->recordNumber != NTFS_ROOT_RECORD) {
      pending.emplace(record->parentRecord, record.get());
    }
  }
  // Placed records leave `pending`, so what remains afterwards are the records whose parent folder
  // was not reached from the root.
  if (!PlaceFromRoot(pending, builder)) return false;
  return AdoptAndCollect(pending, builder);
}

bool NtfsTreeRebuild::DisposeOrphans(NtfsRecordList& records, CFileNode* builder) {
  Pending pending;
  for (auto& record : records) {
    if (record->properties) pending.emplace(record->parentRecord, record.get());
  }
  return AdoptAndCollect(pending, builder);
}

// Without a number of its own, a folder gets one from its place in the MFT. With 8 sectors per
// cluster, 1024-byte records, a partition start of 2048 and a first run at cluster 100, that run
// begins at sector 2848; a record at sector 2854 lies 3072 bytes in, so it is number 3. The answer
// is -1 when the layout is unusable, no run holds the sector, or the sector is not at a record's
// start.
int64_t NtfsTreeRebuild::FolderNumber(const NtfsRecordInfo& folder) const {
  if (folder.recordNumber >= 0) return folder.recordNumber;
  if (mft_ == nullptr || mft_->runs == nullptr || mft_->sectorsPerCluster <= 0 || mft_->recordSize <= 0)
    return -1;
  const int64_t spc = mft_->sectorsPerCluster;
  const auto sector = static_cast<int64_t>(folder.recordSector);
  int64_t vcnSectors = 0;
  for (const DataRun& run : mft_->runs->GetRuns()) {
    const int64_t runSectors = run.clusterCount * spc;
    if (!run.IsSparse()) {
      const int64_t first = mft_->partitionStart + run.startCluster * spc;
      if (sector >= first && sector < first + runSectors) {
        const int64_t byte = (vcnSectors + sector - first) * 512;
        return byte % mft_->recordSize == 0 ? byte / mft_->recordSize : -1;
      }
    }
    // Sparse runs hold no sectors to match but still take up room in the MFT's numbering, so they
    // are counted as well.
    vcnSectors += runSectors;
  }
  return -1;
}

// Breadth first from the root: every record is visited once, because it leaves `pending`
// when it is placed, so parent cycles cannot loop here.
bool NtfsTreeRebuild::PlaceFromRoot(Pending& pending, CFileNode* builder) {
  std::deque<std::pair<CFileNode*, int64_t>> folders{{builder, NTFS_ROOT_RECORD}};
  while (!folders.empty()) {
    // Both values are copied out, since pop_front destroys the queue entry.
    auto [folder, number] = folders.front();
    folders.pop_front();
    // A folder of unknown number stays in the tree, but its children cannot be looked up here and
    // remain for the orphan stage.
    if (number < 0) continue;
    auto [it, end] = pending.equal_range(number);
    while (it != end) {
      NtfsRecordInfo* record = it->second;
      CFileNode* node = MakeRecordNode(*record);
      folder->AddChild(node);
      if (record->isDirectory) folders.emplace_back(node, FolderNumber(*record));
      // Erasing from a multimap invalidates only the erased entry, so `end` stays valid while the
      // range shrinks.
      it = pending.erase(it);
      if (progress_ && Stopped(progress_->Advance(1))) return false;
      if (progress_ && Stopped(progress_->Poll())) return false;
    }
    if (progress_ && Stopped(progress_->Poll())) return false;
  }
  return true;
}

bool NtfsTreeRebuild::AdoptAndCollect(Pending& pending, CFileNode* builder) {
  Orphans orphans;
  // Equal keys keep their insertion order and `pending` is already sorted, so the orphans stay
  // grouped by parent number, which CollectLost relies on.
  for (auto& [parent, record] : pending) orphans.emplace(parent, MakeRecordNode(*record));
  pending.clear();
  const bool finished = Adopt(orphans);
  if (!finished) {
    // Unplaced orphans are dropped; adopted ones go with their new parent.
    for (auto& [parent, node] : orphans) {
      if (node->parent == nullptr) DeleteTree(node);
    }
    return false;
  }
  CollectLost(orphans, builder);
  return true;
}

bool NtfsTreeRebuild::Adopt(Orphans& orphans) {
  std::vector<CFileNode*> folders;
  for (auto& [parent, node] : orphans) {
    const NtfsRecordInfo* record = RecordOf(node);
    // Only the number stored in the record counts here; one that is unknown and negative fails
    // this test as well, so such a folder adopts nothing.
    if (record->isDirectory && record->recordNumber > NTFS_LAST_RESERVED_RECORD) folders.push_back(node);
  }
  for (CFileNode* folder : folders) {
    auto [it, end] = orphans.equal_range(RecordOf(folder)->recordNumber);
    for (; it != end; ++it) {
      CFileNode* child = it->second;
      // The first folder to claim a child keeps it, which settles duplicate folder numbers. The
      // ancestor test prevents loops: if folders 40 and 41 name each other as parent, 41 comes
      // first and adopts 40, then 40 may not adopt 41, which is left for CollectLost.
      if (child->parent != nullptr || IsAncestorOrSelf(child, folder)) continue;
      folder->AddChild(child);
    }
    if (progress_ && Stopped(progress_->Advance(1))) return false;
  }
  return true;
}

// Lost folders go straight below the lost folder, while files are grouped by missing parent. Files
// with parents 70, 70 and 90 give "#Dir1" with two files and "#Dir2" with one.
void NtfsTreeRebuild::CollectLost(Orphans& orphans, CFileNode* builder) {
  TreePtr lost;
  CFileNode* group = nullptr;
  int64_t groupParent = 0;
  int32_t groupCount = 0;
  for (auto& [parent, node] : orphans) {
    if (node->parent != nullptr) continue;
    // Created on the first leftover, so a volume without any gets no empty lost folder.
    if (lost == nullptr) {
      std::wstring name(LoadDefaultText(TEXT_LOST_FILES));
      if (progress_) progress_->LoadText(&name, TEXT_LOST_FILES);
      lost = MadeUpFolder(ToU16(name), FILE_STATE_LOST);
    }
    if (RecordOf(node)->isDirectory) {
      lost->AppendChild(node);
      continue;
    }
    if (group == nullptr || groupParent != parent) {
      group = AttachChild(lost.get(), MadeUpFolder(AsciiU16("#Dir" + std::to_string(++groupCount)),
                                                   FILE_STATE_RECONSTRUCTED));
      groupParent = parent;
    }
    group->AppendChild(node);
  }
  if (lost != nullptr) builder->AddChild(lost.release());
}

TreePtr NtfsTreeRebuild::MadeUpFolder(const std::u16string& name, uint8_t state) const {
  auto props = std::make_unique<CMyFileProperties>(name, ATTR_DIRECTORY);
  props->SetState(state);
  return NewTreeNode(std::move(props));
}

}  // namespace velmora
