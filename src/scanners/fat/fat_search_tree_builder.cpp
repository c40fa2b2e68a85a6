/*
 * Rebuilds the folder tree of a FAT volume from the directory sectors a scan recorded.
 * BuildTreeFromSearch checks the candidate's geometry, finds a FAT table if there is one, packs
 * both into a FATBuildSetup and runs a SearchBuild over it. The passes of SearchBuild share the
 * builder's map from first cluster to folder node and its marks of visited clusters, so their
 * order matters: each takes up what the earlier ones left over. Carved files are added last, when
 * the clusters used by the listed files are known. A callback answer of -1 ends the build with a
 * null result.
 */
#include "scanners/fat/fat_search_tree_builder.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "filetree/file_flags.h"
#include "raw/cluster_use_bit_map.h"
#include "raw/raw_tree_builder.h"
#include "raw/raw_type_catalogue.h"
#include "scan/dir_build_callback.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "scan/scan_string_table.h"
#include "scanners/fat/fat_directory_builder.h"
#include "scanners/fat/fat_file_properties.h"
#include "scanners/fat/fat_table.h"
#include "scanners/fat/fat_table_locator.h"
#include "scanners/fat/fat_tree_builder.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

constexpr int32_t kParametersStepTotal = 100;
constexpr int32_t kParametersAdvance = 55;
// The share of finished folders jumps about while the queue is short: a root with one subfolder is
// at 1 of 2, or 50 percent, after its first step. Progress is therefore held back for the first
// five folders.
constexpr int64_t kRepairProgressAfter = 5;
// Both states include FILE_STATE_LOST, which is what RepairFAT32HighHalves looks for when it
// collects folders that may belong to a deleted entry.
constexpr uint8_t kReconstructedState = FILE_STATE_DELETED | FILE_STATE_LOST | FILE_STATE_RECONSTRUCTED;
constexpr uint8_t kLostDirState = FILE_STATE_DELETED | FILE_STATE_LOST;
constexpr uint32_t kNoCluster = 0xFFFFFFFF;  // first cluster -1: not known

// Converts unit by unit. Where wchar_t has 32 bits, a character above 0xFFFF does not fit one
// char16_t and becomes the single replacement character; it is not split into a surrogate pair.
std::u16string WideToU16(const std::wstring& text) {
  std::u16string out;
  for (wchar_t c : text)
    out.push_back(static_cast<uint32_t>(c) > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(c));
  return out;
}

// Without a callback the built-in default text is used, so folder names can be made in a build
// that reports no progress.
std::wstring Text(IDIRBuildCallback* cb, int32_t textId) {
  std::wstring text;
  if (cb != nullptr) {
    cb->LoadText(&text, textId);
  } else {
    text = std::wstring(LoadDefaultText(textId));
  }
  return text;
}

// Gives -1 for an extension the catalogue does not know. MakeSearchSetup hands this function to
// the type filter.
int32_t ExtensionType(std::u16string_view extension) {
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(extension);
  return entry == nullptr ? -1 : entry->typeId;
}

// One build: the builder of the FAT scanner plus the folders this kind of build makes up.
class SearchBuild {
 public:
  // Keeps references to the context and the candidate, so both must outlive the build; the setup
  // is moved into the builder.
  SearchBuild(ScanContext& context, IDIRBuildCallback* cb, const CFATSearchedPartitionInfo& c,
              FATBuildSetup setup)
      : context_(context), cb_(cb), candidate_(c), builder_(std::move(setup)) {}

  // Steps 1 to 8 of the build from recorded sectors; false when cancelled.
  bool Build(const FATDirectorySectorMap& sectors, int32_t ordinal);
  FATDirectoryBuilder& Builder() { return builder_; }

 private:
  // The answer sticks: once a callback has returned -1, every later call gives true, whatever its
  // own answer is.
  bool Stopped(int32_t answer) {
    if (answer == -1) stopped_ = true;
    return stopped_;
  }
  bool Advance() { return cb_ != nullptr && Stopped(cb_->Advance(1)); }
  int64_t FirstData() const { return static_cast<int64_t>(candidate_.foundStartSector); }
  // Data clusters are numbered from 2. With the data area at sector 1000 and 8 sectors per
  // cluster, sector 1024 gives 24 / 8 + 2 = cluster 5. The sector must not lie before the data
  // area, which the range chosen in Build ensures.
  int64_t ClusterOf(int64_t sector) const {
    return (sector - FirstData()) / candidate_.sectorsPerCluster + 2;
  }
  bool FirstOfCluster(int64_t sector) const {
    return (sector - FirstData()) % candidate_.sectorsPerCluster == 0;
  }
  void ReadRootDirectory();
  TreePtr MakeReconstructedDir(uint32_t firstCluster, uint32_t parentCluster);
  CFileNode* LostDir();
  bool ReadSubdirectories(std::span<const FATDirectorySectorRecord> records);
  bool ReadFoldersWithoutFirstSector();
  bool LinkParents();
  bool ReadOrphanClusters(std::span<const FATDirectorySectorRecord> records);
  bool RepairHighHalves();

  ScanContext& context_;
  IDIRBuildCallback* cb_;
  const CFATSearchedPartitionInfo& candidate_;
  FATDirectoryBuilder builder_;
  CFileNode* lostDir_ = nullptr;
  bool stopped_ = false;
};

void SearchBuild::ReadRootDirectory() {
  // Only a boot sector says where the root is. Without one the root node stays empty here, and the
  // root's clusters can still turn up later in ReadOrphanClusters.
  if ((candidate_.flags & FCF_ANY_BOOT) == 0) return;
  const FATBuildSetup& s = builder_.Setup();
  // A FAT32 root is an ordinary cluster chain, while FAT12 and FAT16 keep theirs in a fixed run of
  // sectors in front of the data area.
  if (s.fatType == FS_FAT32) {
    builder_.ReadDirectoryChain(builder_.Root(), s.rootCluster, true);
  } else {
    builder_.ReadFixedRoot();
  }
}

TreePtr SearchBuild::MakeReconstructedDir(uint32_t firstCluster, uint32_t parentCluster) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", context_.NextReconstructedDirNumber());
  std::u16string name = WideToU16(Text(cb_, TEXT_DIR_NUMBERED));
  // The loaded text is searched, not used as a printf format, so other percent signs in it stay as
  // they are. With number 7, "DIR%d" becomes "DIR7", and a text without the placeholder gets the
  // number appended.
  const size_t at = name.find(u"%d");
  if (at == std::u16string::npos) {
    name += std::u16string(number, number + std::char_traits<char>::length(number));
  } else {
    name.replace(at, 2, std::u16string(number, number + std::char_traits<char>::length(number)));
  }
  auto props = std::make_unique<CFATFileProperties>();
  props->SetName(std::move(name));
  props->SetAttributes(ATTR_DIRECTORY);
  props->SetState(kReconstructedState);
  props->firstCluster = firstCluster;
  // Parent clusters are kept as signed 32 bits; no FAT cluster needs the top bit, so a value
  // there is as good as unknown.
  props->parentCluster = parentCluster > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                             ? -1
                             : static_cast<int32_t>(parentCluster);
  return NewTreeNode(std::move(props));
}

CFileNode* SearchBuild::LostDir() {
  // Created on first use and then shared by the passes. The folder is not entered in the directory
  // map, so no ".." cluster can lead to it.
  if (lostDir_ != nullptr) return lostDir_;
  auto props = std::make_unique<CFATFileProperties>();
  props->SetName(WideToU16(Text(cb_, TEXT_LOST_DIR)));
  props->SetAttributes(ATTR_DIRECTORY);
  props->SetState(kLostDirState);
  props->firstCluster = kNoCluster;
  props->parentCluster = -1;
  lostDir_ = AttachChild(builder_.Root(), NewTreeNode(std::move(props)));
  return lostDir_;
}

// Every recorded first sector of a subdirectory that stands where its "." cluster begins is
// read as that directory's chain. Entries naming subdirectories create their nodes; those
// are filled when their own first sector comes up.
bool SearchBuild::ReadSubdirectories(std::span<const FATDirectorySectorRecord> records) {
  auto& map = builder_.DirectoryMap();
  for (const FATDirectorySectorRecord& r : records) {
    if (Advance()) return false;
    // The "." cluster must agree with the sector's place under this candidate's geometry. With
    // data from sector 1000 and 8 sectors per cluster, a record at sector 1024 is accepted only if
    // its "." says 5. Anything else does not fit this layout, and reading the chain from that
    // number would fill the folder from the wrong place.
    if (!r.BeginsSubdirectory() || r.dotCluster < 2 || !FirstOfCluster(r.sector) ||
        ClusterOf(r.sector) != static_cast<int64_t>(r.dotCluster)) {
      continue;
    }
    CFileNode* dir = nullptr;
    const auto found = map.find(r.dotCluster);
    if (found != map.end()) {
      dir = found->second;
    } else {
      // Kept in the map without a parent until LinkParents hangs it below one.
      dir = MakeReconstructedDir(r.dotCluster, r.dotDotCluster).release();
      map[r.dotCluster] = dir;
    }
    builder_.ReadDirectoryChain(dir, r.dotCluster, false);
    if (builder_.Cancelled()) return false;
  }
  return true;
}

// A folder whose first sector is unreadable left no "." sector for the scan to record, but
// the entry that names it is still there: its chain is read from that entry's first
// cluster, so that the rest of the cluster and the folder's other clusters keep their
// place in it.
bool SearchBuild::ReadFoldersWithoutFirstSector() {
  const FATBuildSetup& s = builder_.Setup();
  // The folders are collected first and read afterwards, because reading a chain can add nodes to
  // the very map this loop walks.
  std::vector<std::pair<uint32_t, CFileNode*>> unread;
  for (const auto& [cluster, node] : builder_.DirectoryMap()) {
    // Clusters below 2 have no data sector, and a folder that has children or whose cluster was
    // visited has already been read.
    if (cluster < 2 || node->firstChild != nullptr || builder_.WasVisited(cluster)) continue;
    const int64_t first = s.firstDataSector + (static_cast<int64_t>(cluster) - 2) * s.sectorsPerCluster;
    if (s.device->CountUnreadable(first, 1) > 0) unread.emplace_back(cluster, node);
  }
  for (const auto& [cluster, node] : unread) {
    if (Advance()) return false;
    builder_.ReadDirectoryChain(node, cluster, false);
    if (builder_.Cancelled()) return false;
  }
  return true;
}

// Hangs every directory without a parent below the directory its ".." names. A ".." that
// names the directory itself or one of its own descendants (a damaged volume) would make
// the tree a loop; such directories, and those whose parent is unknown, go to "LOST DIR".
bool SearchBuild::LinkParents() {
  auto& map = builder_.DirectoryMap();
  // Collected before any linking, so that the set of parentless folders is fixed when the tree
  // starts to change.
  std::vector<CFileNode*> orphans;
  for (const auto& [cluster, node] : map) {
    if (node != builder_.Root() && node->parent == nullptr) orphans.push_back(node);
  }
  for (CFileNode* node : orphans) {
    if (Advance()) return false;
    if (node->parent != nullptr) continue;
    const CFATFileProperties* props = FATPropertiesOf(node);
    CFileNode* target = nullptr;
    if (props != nullptr && props->parentCluster != -1) {
      const auto found = map.find(static_cast<uint32_t>(props->parentCluster));
      if (found != map.end()) target = found->second;
    }
    // The check runs against the tree as linked so far. If the ".." of A names B and that of B
    // names A, A goes below B first; then B is found to be an ancestor of its target A and is
    // moved to the lost folder, with A still below it.
    if (target == nullptr || node->IsAncestorOrSelfOf(target)) target = LostDir();
    target->AppendChild(node);
  }
  return true;
}

// Directory clusters that no directory read so far took in: each becomes a folder of its
// own in "LOST DIR", parsed up to its first invalid entry.
bool SearchBuild::ReadOrphanClusters(std::span<const FATDirectorySectorRecord> records) {
  const int64_t clusterSectors = candidate_.sectorsPerCluster;
  // One buffer of a whole cluster, reused for each orphan.
  std::vector<uint8_t> data(static_cast<size_t>(clusterSectors * SECTOR_SIZE));
  for (const FATDirectorySectorRecord& r : records) {
    if (Advance()) return false;
    // Several sectors of one cluster may be recorded; taking only the first keeps the cluster from
    // becoming several folders. Sectors with a "." entry were the business of ReadSubdirectories.
    if (r.BeginsSubdirectory() || !FirstOfCluster(r.sector)) continue;
    const int64_t cluster = ClusterOf(r.sector);
    // The range test has to come before the narrowing cast: cluster 0x100000005 would otherwise be
    // looked up as cluster 5.
    if (cluster > std::numeric_limits<uint32_t>::max() ||
        builder_.WasVisited(static_cast<uint32_t>(cluster))) {
      continue;
    }
    if (cb_ != nullptr && Stopped(cb_->Poll())) return false;
    // A cluster that cannot be read is skipped before its folder is made, so it leaves no empty
    // folder and uses up no number.
    if (!builder_.Setup().device->ReadSectors(data.data(), r.sector, clusterSectors)) continue;
    CFileNode* dir = AttachChild(LostDir(), MakeReconstructedDir(kNoCluster, kNoCluster));
    builder_.ParseEntries(data, dir, static_cast<uint32_t>(cluster), true);
  }
  return true;
}

// Walks the whole tree breadth first and lets RepairFAT32HighHalves match the children of each
// folder. It relies on LinkParents having hung the reconstructed folders below their parents,
// since only siblings are compared.
bool SearchBuild::RepairHighHalves() {
  std::deque<CFileNode*> queue{builder_.Root()};
  int64_t done = 0;
  int64_t lastShare = 0;
  while (!queue.empty()) {
    CFileNode* dir = queue.front();
    queue.pop_front();
    RepairFAT32HighHalves(dir);
    for (CFileNode* c = dir->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->IsDirectory()) queue.push_back(c);
    }
    ++done;
    if (done > kRepairProgressAfter) {
      // The total is not known in advance, so it is estimated as finished plus queued folders: 6
      // done and 18 waiting give 600 / 24 = 25. Newly queued subfolders can lower the share; only
      // a new maximum is reported, which limits the loop to 100 advances.
      const int64_t share = done * 100 / (done + static_cast<int64_t>(queue.size()));
      if (share > lastShare) {
        lastShare = share;
        if (Advance()) return false;
      }
    }
  }
  return true;
}

bool SearchBuild::Build(const FATDirectorySectorMap& sectors, int32_t ordinal) {
  builder_.MakeRoot(ordinal);
  ReadRootDirectory();
  if (builder_.Cancelled()) return false;
  const FATBuildSetup& s = builder_.Setup();
  // The range starts at the first data sector, so offsets into the data area are never negative
  // and cluster numbers start at 2. Its end is the first sector after the volume.
  const auto records = sectors.Range(s.firstDataSector, s.partitionStart + s.totalSectors);
  // With no records there is nothing to link or repair, and the tree is just what the root
  // directory gave; this counts as success.
  if (records.empty()) return true;
  if (cb_ != nullptr) {
    const std::wstring text = Text(cb_, TEXT_BUILDING_FILES_TO_DIRECTORY);
    // The callback takes a 32-bit total, so a larger record count is capped.
    const auto total = records.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                           ? std::numeric_limits<int32_t>::max()
                           : static_cast<int32_t>(records.size());
    if (Stopped(cb_->BeginStep(text.c_str(), total))) return false;
  }
  if (!ReadSubdirectories(records) || !ReadFoldersWithoutFirstSector() || !LinkParents()) return false;
  LostDir();
  if (!ReadOrphanClusters(records)) return false;
  // The orphan loop does not look at the builder after parsing a cluster, so a cancel noticed
  // during parsing is picked up here.
  if (builder_.Cancelled()) return false;
  // FAT12 and FAT16 cluster numbers fit in 16 bits and have no high half to lose.
  if (s.fatType == FS_FAT32 && !RepairHighHalves()) return false;
  return !(cb_ != nullptr && Stopped(cb_->EndStep()));
}

FATBuildSetup MakeSearchSetup(const ScanOptions& options, IDIRBuildCallback* cb,
                              const CFATSearchedPartitionInfo& c, IStorageDev* device, IFATTable* table,
                              const std::vector<int32_t>* include, const std::vector<int32_t>* exclude) {
  FATBuildSetup s;
  s.callback = cb;
  s.device = device;
  s.fatType = static_cast<FileSystemType>(c.fileSystemType);
  s.partitionStart = static_cast<int64_t>(c.startSector);
  s.sectorsPerCluster = c.sectorsPerCluster;
  s.firstDataSector = static_cast<int64_t>(c.foundStartSector);
  s.totalSectors = static_cast<int64_t>(c.sectorCount);
  // Assumes two FATs. A volume at sector 63 with 1 reserved sector and FATs of 250 sectors gets 63
  // + 1 + 500 = 564, where a FAT12 or FAT16 root directory begins.
  const int64_t afterFATs = s.partitionStart + c.reservedSectors + 2 * static_cast<int64_t>(c.fatLength);
  if (s.fatType == FS_FAT32) {
    s.rootCluster = c.rootDirectory;
    // The same field holds a cluster number for FAT32 and a sector count for the other types,
    // hence the two branches.
    s.rootDirSector = s.firstDataSector + (static_cast<int64_t>(c.rootDirectory) - 2) * s.sectorsPerCluster;
  } else {
    s.rootDirSector = afterFATs;
    s.rootDirSectors = c.rootDirectory;
  }
  s.hasRoot = (c.flags & FCF_ANY_BOOT) != 0;
  s.table = table;
  s.showExisting = true;
  s.filter = FATTypeFilter{include, exclude, ExtensionType};
  s.checks = FATEntryChecksFromOptions(options, false);
  s.pieceSearch = options.rawPieceSearch != 0;
  return s;
}

// The carved files that start in clusters no listed file uses become the "Raw Files" branch.
void AddRawFiles(const ScanOptions& options, IDIRBuildCallback* cb, FATDirectoryBuilder& builder,
                 const CFATSearchedPartitionInfo& c, const CRawResultSet* results) {
  if (results == nullptr) return;
  const FATBuildSetup& s = builder.Setup();
  // Whole clusters between the start of the data area and the end of the volume; a partial one at
  // the end is dropped. A volume of 8000 sectors from sector 0 with data from 800 and 8 sectors
  // per cluster has 7200 / 8 = 900.
  const int64_t clusters = (s.partitionStart + s.totalSectors - s.firstDataSector) / s.sectorsPerCluster;
  CClusterUseBitMap used(&builder.UseBits(), s.firstDataSector, c.sectorsPerCluster, clusters);
  auto records = results->MakeIterator();
  CRawTreeBuilder raw(options);
  if (CFileSystemNode* rawRoot = raw.Build(&records, &used, cb, false)) builder.Root()->AppendChild(rawRoot);
}

// A volume known from its folders alone has a made-up layout, so its FATs are looked for in
// front of its data area. The made-up FAT length maps every cluster up to the device's end;
// a formatter may round its FATs up a little past what the clusters need.
std::unique_ptr<CTwoFATTable> LocateTable(const CFATSearchedPartitionInfo& c, IStorageDev* device) {
  const auto type = static_cast<FileSystemType>(c.fileSystemType);
  // Allows an eighth more plus 64 sectors: a FAT length of 800 is searched for up to 800 + 100 +
  // 64 = 964.
  const int64_t maxLength = static_cast<int64_t>(c.fatLength) + static_cast<int64_t>(c.fatLength) / 8 + 64;
  const auto located =
      LocateFATsBeforeData(device, type, static_cast<int64_t>(c.foundStartSector), maxLength);
  if (!located) return nullptr;
  return MakeFATTable(device, type, located->firstFATSector, located->sectorsPerFAT, true, true);
}

// Must pass before anything else uses the candidate. The cluster size is a divisor in several
// places, and the half-range limits keep the casts to signed values from turning negative and the
// sum of the two fields from overflowing.
bool ValidGeometry(const CFATSearchedPartitionInfo& c) {
  return c.sectorsPerCluster != 0 && c.fileSystemType >= FS_FAT12 && c.fileSystemType <= FS_FAT32 &&
         c.foundStartSector <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2) &&
         c.sectorCount <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2);
}

}  // namespace

int32_t RepairFAT32HighHalves(CFileNode* directory) {
  if (directory == nullptr) return 0;
  std::vector<CFileNode*> lost;
  std::vector<CFileNode*> deletedEmpty;
  for (CFileNode* c = directory->firstChild; c != nullptr; c = c->nextSibling) {
    IFileProperties* p = c->GetProperties();
    if (p == nullptr || !c->IsDirectory() || FATPropertiesOf(c) == nullptr) continue;
    // Tested before the deleted state because reconstructed folders carry both flags and belong on
    // the lost side.
    if ((p->GetState() & FILE_STATE_LOST) != 0) {
      lost.push_back(c);
    } else if ((p->GetState() & FILE_STATE_DELETED) != 0 && c->firstChild == nullptr) {
      deletedEmpty.push_back(c);
    }
  }
  int32_t merged = 0;
  for (CFileNode* d : deletedEmpty) {
    CFATFileProperties* dp = FATPropertiesOf(d);
    for (auto it = lost.begin(); it != lost.end(); ++it) {
      CFATFileProperties* rp = FATPropertiesOf(*it);
      // A lost folder at 0x00031A2B matches a deleted entry that says 0x1A2B. Equal full numbers
      // are passed over, as no high half is missing there.
      if ((rp->firstCluster & 0xFFFF) != dp->firstCluster || rp->firstCluster == dp->firstCluster) continue;
      // Set before the exchange, so that the entry's properties carry the full cluster number when
      // they move to the node holding the contents.
      dp->firstCluster = rp->firstCluster;
      d->SetProperties(rp);
      (*it)->SetProperties(dp);
      // Each lost folder is used for one entry at most, and the first match wins. Erasing
      // invalidates the iterator, so the loop has to be left right after.
      lost.erase(it);
      ++merged;
      break;
    }
  }
  return merged;
}

CFileSystemNode* BuildTreeFromSearch(ScanContext& context, IDIRBuildCallback* cb,
                                     const FATDirectorySectorMap& directorySectors,
                                     const CFATSearchedPartitionInfo& candidate, IStorageDev* device,
                                     int32_t ordinal, const std::vector<int32_t>* includeTypes,
                                     const std::vector<int32_t>* excludeTypes, const CRawResultSet* results) {
  if (device == nullptr || !ValidGeometry(candidate)) return nullptr;
  if (cb != nullptr) {
    const std::wstring text = Text(cb, TEXT_READING_FAT_PARAMETERS);
    cb->BeginStep(text.c_str(), kParametersStepTotal);
  }
  const auto type = static_cast<FileSystemType>(candidate.fileSystemType);
  // The candidate's flags decide which of the two FATs take part. The table must outlive the
  // build, whose setup holds only a plain pointer to it, and so it is declared first.
  std::unique_ptr<CTwoFATTable> table = MakeFATTable(
      device, type, static_cast<int64_t>(candidate.startSector) + candidate.reservedSectors,
      candidate.fatLength, (candidate.flags & FCF_USE_FAT1) != 0, (candidate.flags & FCF_USE_FAT2) != 0);
  // The layout from a boot sector is not second-guessed; only candidates without one get the
  // search. If that finds nothing either, the build goes on with a null table.
  if (!table && (candidate.flags & FCF_ANY_BOOT) == 0) table = LocateTable(candidate, device);
  if (cb != nullptr) cb->Advance(kParametersAdvance);

  FATBuildSetup setup =
      MakeSearchSetup(context.Options(), cb, candidate, device, table.get(), includeTypes, excludeTypes);
  setup.carved = results;
  SearchBuild build(context, cb, candidate, std::move(setup));
  if (!build.Build(directorySectors, ordinal)) return nullptr;  // the builder deletes the tree
  AddRawFiles(context.Options(), cb, build.Builder(), candidate, results);
  if (cb != nullptr && cb->Poll() == -1) return nullptr;
  // Taken from the builder only after the last cancel check, so every earlier return leaves the
  // tree with the builder.
  CFileSystemNode* root = build.Builder().TakeRoot();
  TidyTree(root);
  return root;
}

}  // namespace velmora
