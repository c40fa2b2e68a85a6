#include "scanners/fat/fat_directory_builder.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scanners/fat/guessed_runs_check.h"

namespace velmora {
namespace {

constexpr int64_t kBatchSectors = 128;
// Room for 32 entries, more than the 20 long-name entries that a 255-character name needs, so a
// long name cut off at the end of a batch fits.
constexpr size_t kMaxCarryBytes = 1024;

// Partition start 2048, 80000 sectors, first data sector 2208 and 8 sectors per cluster give 79840
// data sectors, 9980 clusters and so 9983 bits. A data start past the end of the volume is clamped
// to 0 and leaves 3 bits; a cluster size of 0 returns before the division.
int64_t UseBitCount(const FATBuildSetup& s) {
  if (s.sectorsPerCluster == 0) return 0;
  const int64_t dataSectors = s.partitionStart + s.totalSectors - s.firstDataSector;
  return std::max<int64_t>(dataSectors, 0) / s.sectorsPerCluster + 3;
}

std::u16string RootName(int32_t ordinal, FileSystemType type) {
  const char* typeName = type == FS_FAT12   ? "FAT12"
                         : type == FS_FAT16 ? "FAT16"
                         : type == FS_FAT32 ? "FAT32"
                                            : "UNKNOWN";
  char text[48];
  std::snprintf(text, sizeof text, "%d %s", ordinal + 1, typeName);
  return Utf8ToUtf16(text);
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", a name without a dot gives an empty
// view. The view points into the caller's text, which must outlive it.
std::u16string_view Extension(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view{} : name.substr(dot + 1);
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool FATTypeFilter::Keeps(std::u16string_view fileName) const {
  if (include == nullptr && exclude == nullptr) return true;
  int32_t type = -1;
  if (lookup) {
    type = lookup(Extension(fileName));
  } else if (const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(Extension(fileName))) {
    type = entry->typeId;
  }
  // An unknown type (below 0) fails an include list but passes an exclude list. With both lists
  // given, a name has to pass both.
  if (include != nullptr && (type < 0 || !Contains(*include, type))) return false;
  if (exclude != nullptr && type >= 0 && Contains(*exclude, type)) return false;
  return true;
}

// The bit count is taken from setup_, as the argument has been moved from by then; this relies on
// setup_ being declared before useBits_.
FATDirectoryBuilder::FATDirectoryBuilder(FATBuildSetup setup)
    : setup_(std::move(setup)), useBits_(UseBitCount(setup_)) {}

FATDirectoryBuilder::~FATDirectoryBuilder() = default;

std::unique_ptr<CClusterUseBitMap> FATDirectoryBuilder::MakeClusterUseMap(int64_t clusterCount) const {
  return std::make_unique<CClusterUseBitMap>(&useBits_, setup_.firstDataSector, setup_.sectorsPerCluster,
                                             clusterCount);
}

CFileSystemNode* FATDirectoryBuilder::TakeRoot() { return root_.release(); }

CFileSystemNode* FATDirectoryBuilder::MakeRoot(int32_t ordinal) {
  auto props = std::make_unique<CFATFileProperties>();
  props->SetName(RootName(ordinal, setup_.fatType));
  props->SetAttributes(ATTR_DIRECTORY);
  props->firstCluster = 0;
  props->parentCluster = -1;
  root_ = NewTreeNode<CFileSystemNode>(std::move(props));
  root_->SetVolumeLocation(static_cast<uint64_t>(setup_.firstDataSector), setup_.sectorsPerCluster);
  root_->SetFileSystemType(setup_.fatType);
  // Entries that claim cluster 0 (".." of the root's children) or the FAT32 root's own
  // cluster meet the root here and never become a second node for it.
  directoryMap_[0] = root_.get();
  if (setup_.fatType == FS_FAT32 && setup_.rootCluster != 0) directoryMap_[setup_.rootCluster] = root_.get();
  return root_.get();
}

bool FATDirectoryBuilder::WalkTree(int32_t ordinal) {
  MakeRoot(ordinal);
  if (setup_.callback != nullptr && setup_.callback->SetPosition(1) == -1) state_ = FAT_BUILD_CANCELLED;
  bool rootRead = false;
  if (!Cancelled() && setup_.hasRoot) {
    rootRead = setup_.fatType == FS_FAT32 ? ReadDirectoryChain(root_.get(), setup_.rootCluster, true)
                                          : ReadFixedRoot();
  }
  if (rootRead && !Cancelled()) ReadQueued();
  if (Cancelled()) {
    DeleteTree(TakeRoot());
    return false;
  }
  return true;
}

// Progress is the share of directories taken among those known so far, the root counting as the
// first. Four folders queued after the root give 2 * 100 / (4 + 2) = 33. Newly found folders can
// push the share down, so only a rise is reported.
bool FATDirectoryBuilder::ReadQueued() {
  int32_t lastReported = 1;
  int64_t taken = 1;
  while (!queue_.empty() && !Cancelled()) {
    ++taken;
    const int64_t progress = taken * 100 / (static_cast<int64_t>(queue_.size()) + taken);
    if (progress > lastReported) {
      lastReported = static_cast<int32_t>(progress);
      if (setup_.callback != nullptr && setup_.callback->SetPosition(lastReported) == -1) {
        state_ = FAT_BUILD_CANCELLED;
        break;
      }
    }
    CFileNode* dir = queue_.front();
    queue_.pop_front();
    // A folder to which AddDirectory moved the children of the node it replaced needs no second
    // reading.
    if (dir->firstChild != nullptr) continue;
    const CFATFileProperties* props = FATPropertiesOf(dir);
    if (props != nullptr) ReadDirectoryChain(dir, props->firstCluster, false);
  }
  return !Cancelled();
}

bool FATDirectoryBuilder::ReadFixedRoot() {
  if (setup_.rootDirSectors == 0) return false;
  std::vector<uint8_t> data(static_cast<size_t>(setup_.rootDirSectors) * SECTOR_SIZE);
  if (!setup_.device->ReadSectors(data.data(), setup_.rootDirSector, setup_.rootDirSectors)) return false;
  ParseEntries(data, root_.get(), std::nullopt, false);
  return true;
}

// Without a table each chain ends after its first cluster, so a directory is then read as a single
// cluster.
uint32_t FATDirectoryBuilder::NextCluster(uint32_t cluster) const {
  return setup_.table == nullptr ? 0 : setup_.table->GetNextCluster(cluster);
}

// Collects consecutive clusters so that one read covers them. With 8 sectors per cluster a batch
// stops at 16 clusters; a chain 5, 6, 7, 20 gives the batch 5 to 7 and next = 20. Each link taken
// is one higher than the last, so a looping chain cannot trap this loop.
FATDirectoryBuilder::Batch FATDirectoryBuilder::GatherBatch(uint32_t first) const {
  Batch batch;
  batch.clusters.push_back(first);
  uint32_t next = NextCluster(first);
  while (static_cast<int64_t>(batch.clusters.size()) * setup_.sectorsPerCluster < kBatchSectors &&
         next == batch.clusters.back() + 1) {
    batch.clusters.push_back(next);
    next = NextCluster(next);
  }
  batch.next = next;
  return batch;
}

// A subdirectory needs both dot entries in their places, while a root is refused as soon as one of
// them is there. Data too short for two entries fits neither.
bool FATDirectoryBuilder::FirstBatchFits(ByteSpan data, bool isRoot) const {
  const auto first = FATDirEntry::At(data, 0);
  const auto second = FATDirEntry::At(data, FAT_DIR_ENTRY_SIZE);
  if (!first || !second) return false;
  if (isRoot) return !(first->IsDotEntry() || second->IsDotDotEntry());
  return first->IsDotEntry() && second->IsDotDotEntry();
}

// A batch that cannot be read whole is read sector by sector: an unreadable sector costs
// only the 16 entries it holds, and reads as zeros (free entries). A device below that
// fills unreadable sectors with zeros itself says so through CountUnreadable.
FATDirectoryBuilder::SectorsRead FATDirectoryBuilder::ReadDirectorySectors(uint8_t* out, int64_t start,
                                                                           int64_t sectors) const {
  SectorsRead read;
  if (setup_.device->ReadSectors(out, start, sectors)) {
    read.readable = sectors;
    read.firstLost = setup_.device->CountUnreadable(start, 1) > 0;
    return read;
  }
  for (int64_t i = 0; i < sectors; ++i) {
    uint8_t* at = out + i * SECTOR_SIZE;
    if (setup_.device->ReadSectors(at, start + i, 1)) {
      ++read.readable;
    } else {
      std::fill(at, at + SECTOR_SIZE, 0);
      if (i == 0) read.firstLost = true;
    }
  }
  return read;
}

bool FATDirectoryBuilder::ReadDirectoryChain(CFileNode* dir, uint32_t firstCluster, bool isRoot) {
  std::vector<uint8_t> carry;
  bool firstBatchOk = false;
  uint32_t c = firstCluster;
  while (c > 0 && c <= FAT_LAST_LINK) {
    const Batch batch = GatherBatch(c);
    if (setup_.callback != nullptr && setup_.callback->Poll() == -1) {
      state_ = FAT_BUILD_CANCELLED;
      break;
    }
    // Loops in the FAT end here. Checked before reading, so that a loop through unreadable
    // clusters ends as well.
    if (visited_.count(c) != 0 || c < 2) break;
    for (uint32_t cluster : batch.clusters) visited_.insert(cluster);
    const int64_t sectors = static_cast<int64_t>(batch.clusters.size()) * setup_.sectorsPerCluster;
    const int64_t start = setup_.firstDataSector + static_cast<int64_t>(c - 2) * setup_.sectorsPerCluster;
    std::vector<uint8_t> data(carry.size() + static_cast<size_t>(sectors * SECTOR_SIZE));
    std::copy(carry.begin(), carry.end(), data.begin());
    const SectorsRead read = ReadDirectorySectors(data.data() + carry.size(), start, sectors);
    if (read.readable == 0) {
      carry.clear();
      if (c == firstCluster) return false;
      c = batch.next;
      continue;
    }
    if (c == firstCluster) {
      // An unreadable first sector takes "." and ".." with it: the entry that named this
      // folder is the evidence left, and the rest of the cluster is still read.
      if (!read.firstLost && !FirstBatchFits(data, isRoot)) return false;
      firstBatchOk = true;
    }
    const ParseResult parsed = ParseEntries(data, dir, firstCluster, false);
    if (parsed.abort) break;
    const size_t remaining = data.size() - std::min(parsed.pendingOffset, data.size());
    if (remaining >= 1 && remaining <= kMaxCarryBytes) {
      carry.assign(data.end() - static_cast<std::ptrdiff_t>(remaining), data.end());
    } else {
      carry.clear();
    }
    c = batch.next;
  }
  return firstBatchOk;
}

// Whether an entry that is not itself marked deleted belongs to a deleted file. A real
// folder passes its own state down. A made-up folder ("DIR1", "LOST DIR") stands for a
// directory whose entry is gone, which says nothing about its entries: there the FAT tells,
// since a live file's first cluster is allocated while the clusters of a deleted file (or of
// one a reformat left behind) are free. Without a FAT, or for an empty file, they count as
// deleted.
bool FATDirectoryBuilder::InheritsDeletion(CFileNode* dir, const FATDirEntry& e) const {
  IFileProperties* p = dir == nullptr ? nullptr : dir->GetProperties();
  if (p == nullptr || (p->GetState() & FILE_STATE_DELETED) == 0) return false;
  if ((p->GetState() & (FILE_STATE_LOST | FILE_STATE_RECONSTRUCTED)) == 0) return true;
  const uint32_t first = e.FirstCluster();
  return setup_.table == nullptr || first < 2 || setup_.table->GetNextCluster(first) == 0;
}

FATDirectoryBuilder::ParseResult FATDirectoryBuilder::ParseEntries(ByteSpan buffer, CFileNode* dir,
                                                                   std::optional<uint32_t> dirCluster,
                                                                   bool stopAtInvalid) {
  const ParseResult parsed = ParseBuffer(buffer, dir, dirCluster, stopAtInvalid);
  RecheckPendingGuesses();
  return parsed;
}

FATDirectoryBuilder::ParseResult FATDirectoryBuilder::ParseBuffer(ByteSpan buffer, CFileNode* dir,
                                                                  std::optional<uint32_t> dirCluster,
                                                                  bool stopAtInvalid) {
  std::optional<size_t> pending;
  int dotEntries = 0;
  for (size_t offset = 0; offset + FAT_DIR_ENTRY_SIZE <= buffer.size(); offset += FAT_DIR_ENTRY_SIZE) {
    const FATDirEntry e = *FATDirEntry::At(buffer, offset);
    if (!IsValidFATEntry(e, setup_.checks)) {
      pending.reset();
      if (stopAtInvalid) break;
      continue;
    }
    if (e.IsLongName()) {
      if (!pending) pending = offset;
      continue;
    }
    if (e.IsVolumeLabel()) {
      // A deleted label entry is an old name of the volume, not its label.
      if (!stopAtInvalid && !e.IsDeleted() && root_ != nullptr) {
        const std::u16string label = e.LabelText();
        if (!label.empty()) root_->SetVolumeLabel(label.c_str());
      }
      pending.reset();
      continue;
    }
    if (e.FirstByte() == '.') {
      pending.reset();
      if (++dotEntries == 3) return ParseResult{buffer.size(), true};
      continue;
    }
    if (!setup_.showExisting && !e.IsDeleted() && !e.IsDirectory() && !InheritsDeletion(dir, e)) {
      pending.reset();
      continue;
    }
    const uint32_t fc = e.FirstCluster();
    if (fc > 2 && static_cast<int64_t>(fc - 2) * setup_.sectorsPerCluster > setup_.totalSectors) {
      pending.reset();
      if (stopAtInvalid) break;
      continue;
    }
    if (dirCluster && fc == *dirCluster) {
      pending.reset();
      continue;
    }
    MakeNode(buffer, pending, offset, e, dir, stopAtInvalid);
    pending.reset();
  }
  return ParseResult{pending.value_or(buffer.size()), false};
}

void FATDirectoryBuilder::MakeNode(ByteSpan buffer, std::optional<size_t> lfnBegin, size_t offset,
                                   const FATDirEntry& e, CFileNode* dir, bool stopAtInvalid) {
  auto owned = std::make_unique<CFATFileProperties>();
  CFATFileProperties* props = owned.get();
  props->SetName(FATEntryDisplayName(buffer, lfnBegin, offset, e));
  props->firstLetterLost = e.IsDeleted() && !props->Name().empty() && props->Name().front() == u'#' &&
                           props->Name() == e.ShortName();
  props->SetSize(e.Size());
  props->SetAttributes(e.Attributes());
  props->SetTimes(FATDateTimeToFileTime(e.CreationDate(), e.CreationTime()),
                  FATDateTimeToFileTime(e.ModificationDate(), e.ModificationTime()),
                  FATDateTimeToFileTime(e.AccessDate(), 0));
  props->SetState(e.IsDeleted() || InheritsDeletion(dir, e) ? FILE_STATE_DELETED : 0);
  props->firstCluster = e.FirstCluster();
  const CFATFileProperties* dirProps = FATPropertiesOf(dir);
  props->parentCluster = dirProps != nullptr ? static_cast<int32_t>(dirProps->firstCluster) : -1;
  TreePtr node = NewTreeNode(std::move(owned));
  if (e.IsDirectory()) {
    AddDirectory(dir, std::move(node), props, stopAtInvalid);
  } else {
    AddFile(dir, std::move(node), props);
  }
}

void FATDirectoryBuilder::AddFile(CFileNode* dir, TreePtr node, CFATFileProperties* props) {
  if (!setup_.filter.Keeps(props->Name())) return;
  const FATVolumeGeometry geometry{setup_.sectorsPerCluster, setup_.totalSectors};
  props->SetExtents(BuildFATDataRuns(setup_.table, geometry, props->firstCluster, props->GetSize(),
                                     (props->GetState() & FILE_STATE_DELETED) != 0, &useBits_));
  CapSizeToExtents(node.get(), *props);
  if ((props->GetState() & FILE_STATE_DELETED) != 0 && props->Extents() != nullptr) {
    props->SetState(props->GetState() | FILE_STATE_GUESSED_EXTENTS);
    pendingRechecks_.push_back(props);
  }
  AttachChild(dir, std::move(node));
}

// No size that cannot be: an entry whose size is more than its chain (live) or the free
// clusters after its first one (deleted) can hold is capped to what they hold, and the file
// is marked damaged: its data is not all there. Entries of 0xFFFFFFFF bytes are seen on
// worn cards; they would otherwise be listed as 4 GiB files of other files' clusters.
void FATDirectoryBuilder::CapSizeToExtents(CFileNode* node, CFATFileProperties& props) const {
  const CFATDataRunList* extents = props.Extents();
  if (extents == nullptr) {
    // A deleted entry without a first cluster in the volume holds nothing, whatever its
    // size says; left as it is, it would be listed with all of the volume's room.
    if ((props.GetState() & FILE_STATE_DELETED) != 0 && props.GetSize() > 0) {
      props.SetSize(0);
      node->damaged = true;
    }
    return;
  }
  int64_t clusters = 0;
  for (const DataRun& run : extents->GetRuns()) clusters += run.clusterCount;
  const int64_t held = clusters * setup_.sectorsPerCluster * SECTOR_SIZE;
  if (props.GetSize() <= held) return;
  props.SetSize(held);
  node->damaged = true;
}

// A guess that fails the file's format check gives way to the pieces the search finds
// through the clusters the table leaves free.
void FATDirectoryBuilder::RecheckGuess(CFATFileProperties& props) {
  GuessedRunsVolume volume;
  volume.device = sharedDevice_ ? sharedDevice_.get() : setup_.device;
  volume.dataStartSector = setup_.firstDataSector;
  volume.sectorsPerCluster = setup_.sectorsPerCluster;
  volume.pieceSearch = setup_.pieceSearch;
  volume.carved = setup_.carved;
  if (setup_.table != nullptr) {
    volume.isClusterUsed = [this](int64_t index) {
      return index < 0 || index > 0x0FFFFFFD ||
             (setup_.table->GetNextCluster(static_cast<uint32_t>(index + 2)) & 0x0FFFFFFF) != 0;
    };
  }
  if (auto runs = RecheckGuessedRuns(volume, *props.Extents(), props.GetSize()))
    props.SetExtents(std::move(runs));
}

// The checks of the buffer just parsed. A camera folder lists hundreds of deleted pictures,
// and a picture's decode is the costliest step of the build: they are shared between this
// thread and the helper.
void FATDirectoryBuilder::RecheckPendingGuesses() {
  if (pendingRechecks_.size() > 1) {
    rechecker_.Start();  // without it they run here alone
    // The two threads read the one source: a device keeps one file position, and the rescue
    // reader's map is not made for concurrent readers, so their reads take turns.
    if (!sharedDevice_ && setup_.device != nullptr)
      sharedDevice_ = std::make_unique<LockedDev>(setup_.device);
  }
  rechecker_.ForEach(pendingRechecks_.size(), [this](size_t i) {
    try {
      RecheckGuess(*pendingRechecks_[i]);
    } catch (const std::bad_alloc&) {
      // No memory for the picture: its guess stands.
    }
  });
  pendingRechecks_.clear();
}

// Which of two entries for one directory cluster keeps the node: live beats deleted beats
// lost; between two deleted entries the later modification time wins; ties keep the first.
bool FATDirectoryBuilder::NewEntryWins(CFATFileProperties& existing, CFATFileProperties& incoming) const {
  const auto rank = [](CFATFileProperties& p) {
    if ((p.GetState() & FILE_STATE_LOST) != 0) return 0;
    if ((p.GetState() & FILE_STATE_DELETED) != 0) return 1;
    return 2;
  };
  const int a = rank(existing);
  const int b = rank(incoming);
  if (a != b) return b > a;
  if (a == 1) return incoming.ModificationTime() > existing.ModificationTime();
  return false;
}

void FATDirectoryBuilder::AddDirectory(CFileNode* dir, TreePtr node, CFATFileProperties* props,
                                       bool orphanMode) {
  const auto found = directoryMap_.find(props->firstCluster);
  if (found == directoryMap_.end()) {
    CFileNode* linked = AttachChild(dir, std::move(node));
    directoryMap_[props->firstCluster] = linked;
    queue_.push_back(linked);
    return;
  }
  CFileNode* existing = found->second;
  CFATFileProperties* existingProps = FATPropertiesOf(existing);
  // An entry naming a directory above the one being read would make the tree a loop.
  if (existingProps == nullptr || existing->IsAncestorOrSelfOf(dir) ||
      !NewEntryWins(*existingProps, *props)) {
    return;
  }
  if (orphanMode) {
    const int32_t keepParent = existingProps->parentCluster;
    auto replacement = std::make_unique<CFATFileProperties>();
    replacement->SetName(props->Name());
    replacement->SetSize(props->GetSize());
    replacement->SetAttributes(props->GetAttributes());
    FileTime c = 0, m = 0, a = 0;
    replacement->SetTimes(*props->GetCreationTime(&c), *props->GetModificationTime(&m),
                          *props->GetAccessTime(&a));
    replacement->SetState(props->GetState());
    replacement->firstCluster = props->firstCluster;
    replacement->parentCluster = keepParent;
    existing->ResetProperties(std::move(replacement));
    return;
  }
  while (CFileNode* child = existing->firstChild) {
    existing->RemoveChild(child);
    node->AppendChild(child);
  }
  if (existing->parent != nullptr) existing->parent->RemoveChild(existing);
  queue_.erase(std::remove(queue_.begin(), queue_.end(), existing), queue_.end());
  DeleteTree(existing);
  CFileNode* linked = AttachChild(dir, std::move(node));
  found->second = linked;
  queue_.push_back(linked);
}

}  // namespace velmora
