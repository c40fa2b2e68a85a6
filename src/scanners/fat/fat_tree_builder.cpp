/*
 * Builds the directory tree of a FAT volume from its boot sector and tidies the result.
 * BuildTreeFromBootSector runs the build on a worker thread and waits for it. The worker finds a
 * boot sector that validates, loads the FAT, has FATDirectoryBuilder walk the directories and
 * passes the root to TidyTree. Progress goes through an optional callback: a step that is begun
 * must be ended on every path, and an EndStep result of -1 cancels the build.
 */
#include "scanners/fat/fat_tree_builder.h"

#include <deque>
#include <string>
#include <system_error>
#include <thread>

#include "scan/scan_options.h"
#include "scan/scan_string_table.h"
#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_first_letter_guess.h"
#include "scanners/fat/fat_table.h"

namespace velmora {
namespace {

constexpr int64_t kBackupBootOffset = 6;  // the FAT32 backup boot sector
constexpr int32_t kBootStepAdvance = 30;
constexpr int64_t kTidyMaxSmallFile = 1024;

// `partitionStart` is the start of the volume, not the sector the bytes came from, so positions
// computed from a backup boot sector still come out right.
struct ValidBoot {
  std::vector<uint8_t> sector;
  int64_t partitionStart;
};

void BeginStep(IDIRBuildCallback* cb, int32_t textId) {
  if (cb == nullptr) return;
  std::wstring text;
  cb->LoadText(&text, textId);
  cb->BeginStep(text.c_str(), 100);
}

// The boot sector must name a FAT type, hold its FATs, and one of its FATs must start with
// a FAT signature.
bool ValidatesAsFAT(IStorageDev& device, const FATBootSector& boot, int64_t partitionStart) {
  if (!boot.IsFAT()) return false;
  // A volume smaller than its own FATs cannot be real, which weeds out sectors that merely
  // resemble a boot sector.
  if (boot.TotalSectors() < static_cast<int64_t>(boot.NumberOfFATs()) * boot.SectorsPerFAT()) return false;
  std::vector<uint8_t> fat(SECTOR_SIZE);
  // One good copy is enough: if the first FAT cannot be read or has no signature, the second is
  // tried.
  for (int64_t sector : {boot.FirstFATSector(partitionStart), boot.SecondFATSector(partitionStart)}) {
    if (device.ReadSectors(fat.data(), sector, 1) && HasFATSignature(fat)) return true;
  }
  return false;
}

std::optional<ValidBoot> ReadBoot(IStorageDev& device, int64_t sector, int64_t partitionStart) {
  ValidBoot boot{std::vector<uint8_t>(SECTOR_SIZE), partitionStart};
  if (!device.ReadSectors(boot.sector.data(), sector, 1)) return std::nullopt;
  if (!ValidatesAsFAT(device, FATBootSector(boot.sector), partitionStart)) return std::nullopt;
  return boot;
}

// Tries the primary boot sector, then the backup if the primary fails. For a partition at 2048 the
// backup is read from 2054, while 2048 stays the base for the FAT positions. Progress advances
// after both attempts, whether or not they were made.
std::optional<ValidBoot> FindBoot(IDIRBuildCallback* cb, IStorageDev& device,
                                  const CFATSearchedPartitionInfo& p) {
  const auto start = static_cast<int64_t>(p.startSector);
  std::optional<ValidBoot> boot;
  if ((p.flags & FCF_PRIMARY_BOOT) != 0) boot = ReadBoot(device, start, start);
  if (cb != nullptr) cb->Advance(kBootStepAdvance);
  if (!boot && (p.flags & FCF_BOOT32_BACKUP) != 0) boot = ReadBoot(device, start + kBackupBootOffset, start);
  if (cb != nullptr) cb->Advance(kBootStepAdvance);
  return boot;
}

FATBuildSetup MakeSetup(IDIRBuildCallback* cb, IStorageDev* device, const FATBootSector& boot, int64_t start,
                        IFATTable* table, bool showExisting, const FATTypeFilter& filter,
                        const ScanOptions& options) {
  FATBuildSetup s;
  s.callback = cb;
  s.device = device;
  s.fatType = boot.GetFATType();
  s.partitionStart = start;
  s.sectorsPerCluster = boot.SectorsPerCluster();
  s.rootCluster = boot.RootCluster();
  s.rootDirSectors = boot.RootDirSectors();
  s.firstDataSector = boot.FirstDataSector(start);
  // Only FAT32 keeps its root in the data area, where numbering starts at cluster 2: with data at
  // sector 8192, 8 sectors per cluster and root cluster 5, the root is at 8192 + 3 * 8 = 8216. The
  // cast makes the subtraction signed, so a root cluster below 2 does not wrap to a huge number.
  s.rootDirSector = s.fatType == FS_FAT32
                        ? s.firstDataSector + (static_cast<int64_t>(s.rootCluster) - 2) * s.sectorsPerCluster
                        : boot.RootDirSector(start);
  s.hasRoot = true;
  s.totalSectors = boot.TotalSectors();
  // The table is borrowed and may be null, when no usable FAT was found or the flags allow none.
  s.table = table;
  s.showExisting = showExisting;
  s.filter = filter;
  s.checks = FATEntryChecksFromOptions(options, false);
  s.pieceSearch = options.rawPieceSearch != 0;
  return s;
}

CFileSystemNode* BuildOnWorker(IDIRBuildCallback* cb, const CFATSearchedPartitionInfo& partition,
                               IStorageDev* device, bool showExisting, const FATTypeFilter& filter,
                               const ScanOptions& options) {
  BeginStep(cb, TEXT_READING_PARTITION_INFO);
  const std::optional<ValidBoot> found = FindBoot(cb, *device, partition);
  if (!found) {
    if (cb != nullptr) cb->EndStep();
    return nullptr;
  }
  const FATBootSector boot(found->sector);
  const int64_t start = found->partitionStart;
  // The type comes from the boot sector, not from the partition record, whose flags only choose
  // the FAT copies.
  std::unique_ptr<CTwoFATTable> table =
      MakeFATTable(device, boot.GetFATType(), boot.FirstFATSector(start), boot.SectorsPerFAT(),
                   (partition.flags & FCF_USE_FAT1) != 0, (partition.flags & FCF_USE_FAT2) != 0);
  if (cb != nullptr && cb->EndStep() == -1) return nullptr;

  FATDirectoryBuilder builder(MakeSetup(cb, device, boot, start, table.get(), showExisting, filter, options));
  BeginStep(cb, TEXT_BUILDING_FAT_TREE);
  const bool walked = builder.WalkTree(0);
  // Frees the FAT as soon as the walk is over, as it can take tens of megabytes. The pointer in
  // the builder's setup is dead from here on, so no walk may follow.
  table.reset();
  CFileSystemNode* root = walked ? builder.TakeRoot() : nullptr;
  if (root != nullptr) {
    if (cb != nullptr && cb->EndStep() == -1) {
      // TakeRoot has handed the tree over, so a cancel at this late point must delete it here.
      DeleteTree(root);
      return nullptr;
    }
    TidyTree(root);
    return root;
  }
  if (cb != nullptr) cb->EndStep();
  return nullptr;
}

// Also guarantees at least one run, which IsRepeat needs before it calls front() on the run lists.
bool HasExtents(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p != nullptr && p->GetDataRunList() != nullptr && p->GetDataRunList()->GetRunCount() > 0;
}

// Two neighbours that are one small file listed twice (a directory slot rewritten in place).
bool IsRepeat(CFileNode* earlier, CFileNode* later) {
  if (!HasExtents(earlier) || !HasExtents(later)) return false;
  IFileProperties* a = earlier->GetProperties();
  IFileProperties* b = later->GetProperties();
  // Testing one size against the limit is enough, since both must be equal: two files of 1,024
  // bytes can match, two of 1,025 cannot.
  if (b->GetSize() > kTidyMaxSmallFile || a->GetSize() != b->GetSize()) return false;
  if (std::u16string_view(a->GetName()) != std::u16string_view(b->GetName())) return false;
  return a->GetDataRunList()->GetRuns().front().startCluster ==
         b->GetDataRunList()->GetRuns().front().startCluster;
}

bool IsEmptyDeletedFolder(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return node->IsDirectory() && node->firstChild == nullptr && p != nullptr &&
         (p->GetState() & FILE_STATE_DELETED) != 0;
}

void TidyChildren(CFileNode* dir, std::deque<CFileNode*>& queue) {
  CFileNode* previous = nullptr;
  CFileNode* child = dir->firstChild;
  while (child != nullptr) {
    // The sibling is fetched first because `child` may be deleted below.
    CFileNode* next = child->nextSibling;
    if (IsEmptyDeletedFolder(child)) {
      // `previous` stays as it is, so the entries on either side of a removed folder are compared
      // as neighbours.
      DeleteTree(child);
      child = next;
      continue;
    }
    // The earlier node goes and `child` becomes `previous`, so of three repeats in a row only the
    // last survives.
    if (previous != nullptr && IsRepeat(previous, child)) DeleteTree(previous);
    if (child->IsDirectory()) queue.push_back(child);
    previous = child;
    child = next;
  }
}

}  // namespace

CFATSearchedPartitionInfo MakeKnownFATPartition(FileSystemType type, int64_t partitionStart,
                                                const ScanOptions& options) {
  CFATSearchedPartitionInfo p;
  p.fileSystemType = type;
  p.startSector = static_cast<uint64_t>(partitionStart);
  // FAT12 and FAT16 share one set of flags because the boot sector settles the type later. Only
  // FAT32 gets the backup flag, so FindBoot does not look for a backup on the others.
  p.flags = type == FS_FAT32 ? (FCF_BOOT32 | FCF_BOOT32_BACKUP) : (FCF_BOOT12 | FCF_BOOT16);
  if (options.useFirstFAT != 0) p.flags |= FCF_FAT1_SEEN | FCF_USE_FAT1;
  if (options.useSecondFAT != 0) p.flags |= FCF_FAT2_SEEN | FCF_USE_FAT2;
  return p;
}

CFileSystemNode* BuildTreeFromBootSector(IDIRBuildCallback* callback,
                                         const CFATSearchedPartitionInfo& partition, IStorageDev* device,
                                         bool showExisting, const FATTypeFilter& filter,
                                         const ScanOptions& options) {
  if (device == nullptr) return nullptr;
  CFileSystemNode* result = nullptr;
  try {
    std::thread worker(
        [&] { result = BuildOnWorker(callback, partition, device, showExisting, filter, options); });
    // Joining here keeps the references captured by the lambda valid for the worker's whole life,
    // and `result` is read only after the worker has finished.
    worker.join();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return result;
}

// A folder is judged before its own children are tidied, so a deleted folder that loses its last
// child in this pass stays in the tree. The root itself is not a candidate for removal.
void TidyTree(CFileNode* root) {
  if (root == nullptr) return;
  std::deque<CFileNode*> queue{root};
  while (!queue.empty()) {
    CFileNode* dir = queue.front();
    queue.pop_front();
    TidyChildren(dir, queue);
  }
  // Runs after the queue is empty, so it sees the tree without the removed nodes.
  GuessLostFirstLetters(root);
}

}  // namespace velmora
