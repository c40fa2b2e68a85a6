#include "scanners/exfat/exfat_search_controller.h"

#include <algorithm>
#include <memory>

#include "filetree/file_system_node.h"
#include "log/log.h"
#include "raw/cluster_use_bit_map.h"
#include "raw/is_cluster_used.h"
#include "raw/raw_tree_builder.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "scan/sector_prefetch.h"
#include "scanners/exfat/exfat_boot_region.h"
#include "scanners/exfat/exfat_tree_builder.h"
#include "scanners/exfat/exfat_unformat.h"
#include "scanners/exfat/exfat_upcase_table.h"
#include "scanners/exfat/exfat_volume.h"
#include "storage/devices/volume_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

constexpr size_t kSector = static_cast<size_t>(SECTOR_SIZE);
// Points for a volume whose boot region passed its checksum and that mounted.
constexpr uint64_t kBootRegionPoints = 100;
// Points for a volume worked out from its root directory and up-case table.
constexpr uint64_t kWorkedOutPoints = 50;
// Device sectors per cluster tried when working a geometry out: 1 (512 bytes) to 65,536
// (32 MiB).
constexpr int kMaxClusterShift = 16;
// The first sector of an exFAT FAT: entry 0 holds the media byte F8 and ones, entry 1 ones.
constexpr uint8_t kFatStart[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The up-case table of every formatter starts by mapping characters 0 to 31 to themselves.
bool StartsLikeUpcaseTable(ByteSpan bytes) {
  for (size_t i = 0; i < 32; ++i) {
    if (ReadLE16(bytes, 2 * i) != i) return false;
  }
  return true;
}

void Note(std::vector<int64_t>& list, int64_t sector) {
  if (list.size() < EXFAT_EVIDENCE_LIMIT) list.push_back(sector);
}

// Whether the entries from `offset` of `bytes` open with a complete entry set whose checksum
// holds (with the in-use bits taken as set, so deleted sets count too).
bool OpensWithEntrySet(ByteSpan bytes, size_t offset) {
  const std::optional<uint8_t> type = ReadU8(bytes, offset);
  if (!type || (*type | EXFAT_IN_USE) != EXFAT_TYPE_FILE) return false;
  const uint8_t secondaries = bytes[offset + 1];
  if (secondaries < 2) return false;
  const std::optional<ByteSpan> set = SubSpan(bytes, offset, (size_t{secondaries} + 1) * EXFAT_ENTRY_SIZE);
  if (!set || ((*set)[EXFAT_ENTRY_SIZE] | EXFAT_IN_USE) != EXFAT_TYPE_STREAM) return false;
  return ReadLE16(*set, 2) == ExFATEntrySetChecksum(*set);
}

// The counts of a root directory's first entries, when they are the allocation bitmap and
// the up-case table (a label or GUID entry may come first).
std::optional<CExFATSearchController::RootEvidence> RootEvidenceOf(int64_t sector, ByteSpan bytes) {
  CExFATSearchController::RootEvidence root;
  root.sector = sector;
  bool bitmap = false;
  bool upcase = false;
  ExFATEntrySetParser parser;
  for (size_t offset = 0; offset + EXFAT_ENTRY_SIZE <= 4 * EXFAT_ENTRY_SIZE; offset += EXFAT_ENTRY_SIZE) {
    const uint8_t type = bytes[offset];
    if (type != EXFAT_TYPE_LABEL && type != EXFAT_TYPE_BITMAP && type != EXFAT_TYPE_UPCASE && type != 0xA0) {
      break;
    }
    const ExFATEntryEvent event = parser.Feed(bytes.subspan(offset, EXFAT_ENTRY_SIZE));
    if (event.kind == ExFATEntryEvent::Kind::kBitmap && !bitmap) {
      bitmap = true;
      root.bitmapCluster = event.cluster;
      root.bitmapLength = event.length;
    } else if (event.kind == ExFATEntryEvent::Kind::kUpcase && !upcase) {
      upcase = true;
      root.upcaseCluster = event.cluster;
      root.upcaseLength = event.length;
      root.upcaseChecksum = event.checksum;
    }
  }
  if (!bitmap || !upcase || root.bitmapCluster < 2 || root.upcaseCluster < 2 || root.bitmapLength == 0 ||
      root.bitmapLength > (uint64_t{1} << 29) || root.upcaseLength == 0 || root.upcaseLength % 2 != 0 ||
      root.upcaseLength > EXFAT_UPCASE_MAX_BYTES) {
    return std::nullopt;
  }
  return root;
}

// Sectors of a cluster heap mapped onto the scanned device, for the raw tree builder.
class ExFATClusterUseMap : public IIsClusterUsed {
 public:
  ExFATClusterUseMap(const ClusterUseBits* bits, int64_t heapStart, int64_t sectorsPerCluster)
      : bits_(bits), heapStart_(heapStart), sectorsPerCluster_(sectorsPerCluster) {}
  bool IsClusterUsed(int64_t sector) override {
    if (sector < heapStart_ || sectorsPerCluster_ <= 0) return true;
    const int64_t index = (sector - heapStart_) / sectorsPerCluster_;
    return index >= bits_->Size() || bits_->Test(index);
  }

 private:
  const ClusterUseBits* bits_;
  int64_t heapStart_;
  int64_t sectorsPerCluster_;
};

}  // namespace

void CExFATSearchController::BeginSearch() {
  bootSectors_.clear();
  roots_.clear();
  upcaseStarts_.clear();
  fatStarts_.clear();
  entrySetSectors_.clear();
  found_.clear();
}

void CExFATSearchController::EndSearch() {}

bool CExFATSearchController::HandlesFileSystem(int32_t fileSystemType) { return fileSystemType == FS_EXFAT; }

bool CExFATSearchController::SearchChunk(uint64_t firstSector, uint64_t sectorCount,
                                         SearchStatistics* /*stats*/) {
  const ByteSpan chunk = view_.Get(device_, firstSector, sectorCount);
  if (chunk.empty()) return false;
  for (uint64_t i = 0; i < sectorCount && (i + 1) * kSector <= chunk.size(); ++i) {
    PrefetchSectorLine(chunk.data(), i, chunk.size() / kSector, 0);  // the tests read the first bytes
    ExamineSector(static_cast<int64_t>(firstSector + i), chunk.subspan(i * kSector, kSector));
  }
  return true;
}

void CExFATSearchController::ExamineSector(int64_t sector, ByteSpan bytes) {
  const uint8_t first = bytes[0];
  if (first == 0xEB && HasExFATSignatureText(bytes)) {
    if (ParseExFATBootSector(bytes).boot) Note(bootSectors_, sector);
    return;
  }
  if ((first | EXFAT_IN_USE) == EXFAT_TYPE_FILE) {
    if (OpensWithEntrySet(bytes, 0)) Note(entrySetSectors_, sector);
    return;
  }
  if (first == EXFAT_TYPE_LABEL || first == EXFAT_TYPE_BITMAP || first == 0xA0) {
    if (auto root = RootEvidenceOf(sector, bytes); root && roots_.size() < EXFAT_EVIDENCE_LIMIT) {
      roots_.push_back(*root);
    }
    return;
  }
  if (first == 0xF8) {
    if (BytesEqual(bytes, 0, kFatStart)) Note(fatStarts_, sector);
    return;
  }
  if (first == 0 && bytes[1] == 0 && bytes[2] == 1 && StartsLikeUpcaseTable(bytes))
    Note(upcaseStarts_, sector);
}

bool CExFATSearchController::InsideFound(int64_t sector) const {
  return std::any_of(found_.begin(), found_.end(),
                     [sector](const auto& v) { return sector >= v.first && sector < v.first + v.second; });
}

uint64_t CExFATSearchController::EntrySetsBetween(int64_t first, int64_t end) const {
  const auto lo = std::lower_bound(entrySetSectors_.begin(), entrySetSectors_.end(), first);
  const auto hi = std::lower_bound(entrySetSectors_.begin(), entrySetSectors_.end(), end);
  return static_cast<uint64_t>(hi - lo);
}

void CExFATSearchController::GetFoundPartitions(SearchedPartitionList& list) {
  if (device_ == nullptr) return;
  AddBootCandidates(list);
  AddWorkedOutCandidates(list);
}

// A boot region at sector s is either a main region (the volume starts at s) or a backup
// (the volume starts 12 volume sectors earlier); the volume is the one that mounts.
void CExFATSearchController::AddBootCandidates(SearchedPartitionList& list) {
  const int64_t deviceSectors = device_->GetSectorCount();
  for (int64_t sector : bootSectors_) {
    const ExFATBootRegionCheck region = ReadExFATBootRegion(*device_, sector);
    if (!region.boot) continue;
    const int64_t backupOffset = int64_t{EXFAT_BACKUP_BOOT_REGION} * region.boot->DeviceSectorsPerSector();
    for (int64_t start : {sector, sector - backupOffset}) {
      if (start < 0 || InsideFound(start)) continue;
      CVolumeDev view(device_, start);
      if (!ExFATVolume::MountWithGeometry(&view, *region.boot)) continue;
      auto candidate = std::make_unique<CSearchedExFATPartitionInfo>();
      candidate->boot = *region.boot;
      candidate->readWithoutMainRegion = start != sector;
      candidate->fileSystemType = FS_EXFAT;
      candidate->startSector = static_cast<uint64_t>(start);
      candidate->foundStartSector = static_cast<uint64_t>(start);
      const int64_t length = std::min(region.boot->VolumeDeviceSectors(), deviceSectors - start);
      // The boot region's size stands even when the volume runs past the end of the device:
      // the source was cut short (an image copy that stopped), and what exists of the
      // volume can be read. Cut to the device, the candidate would match no listed volume.
      candidate->sectorCount =
          static_cast<uint64_t>(std::max<int64_t>(region.boot->VolumeDeviceSectors(), 0));
      candidate->sectorsPerCluster =
          static_cast<uint8_t>(std::min<uint32_t>(255, region.boot->ClusterSize() / kSector));
      candidate->recordMatchCount = EntrySetsBetween(start, start + length);
      candidate->bonusPoints = kBootRegionPoints;
      found_.emplace_back(start, length);
      LogA2("exFAT: volume at sector %lld, %lld sectors, from its %s boot region",
            static_cast<long long>(start), static_cast<long long>(length),
            start == sector ? "main" : "backup");
      list.push_back(std::move(candidate));
      break;
    }
  }
}

// For a root directory outside every confirmed volume: the up-case table it names is looked
// for among the table starts the scan saw (its checksum must match); each cluster size then
// places the heap so that the table's cluster lands on that start, and must put the root on
// a whole cluster; the size under which most of the root's folders open with an entry set
// (and the bitmap holds the root's own clusters in use) wins. The FAT is the nearest FAT start before the
// heap, if any. Where the volume began is lost with its boot sector; the FAT start (or the heap) stands in
// for it.
void CExFATSearchController::AddWorkedOutCandidates(SearchedPartitionList& list) {
  const int64_t deviceSectors = device_->GetSectorCount();
  for (const RootEvidence& root : roots_) {
    if (InsideFound(root.sector)) continue;
    std::optional<CSearchedExFATPartitionInfo> best;
    int bestScore = -1;
    for (int64_t upcase : upcaseStarts_) {
      if (upcase >= root.sector || root.sector - upcase > (int64_t{1} << 24)) continue;
      const auto tableSectors = static_cast<int64_t>((root.upcaseLength + kSector - 1) / kSector);
      std::vector<uint8_t> table(static_cast<size_t>(tableSectors) * kSector);
      if (!device_->ReadSectors(table.data(), upcase, tableSectors)) continue;
      table.resize(static_cast<size_t>(root.upcaseLength));
      if (ExFATUpcaseChecksum(table) != root.upcaseChecksum) continue;
      for (int shift = 0; shift <= kMaxClusterShift; ++shift) {
        const int64_t spc = int64_t{1} << shift;
        const int64_t heap = upcase - (int64_t{root.upcaseCluster} - 2) * spc;
        if (heap < 0 || (root.sector - heap) % spc != 0) continue;
        const int64_t rootCluster = (root.sector - heap) / spc + 2;
        const int64_t fitting = (deviceSectors - heap) / spc;
        const auto clusters =
            static_cast<int64_t>(std::min<uint64_t>(root.bitmapLength * 8, UINT32_MAX - 16));
        const int64_t clusterCount = std::min(clusters, fitting);
        if (rootCluster < 2 || rootCluster - 2 >= clusterCount) continue;
        int64_t fat = -1;
        for (int64_t f : fatStarts_) {
          if (f < heap) fat = std::max(fat, f);
        }
        const int64_t volumeStart = fat >= 0 ? fat : heap;
        ExFATBootSector boot;
        boot.bytesPerSectorShift = 9;
        boot.sectorsPerClusterShift = static_cast<uint8_t>(shift);
        boot.numberOfFats = 1;
        boot.revisionMajor = 1;
        boot.fatOffset = 0;
        boot.fatLength = fat >= 0 ? static_cast<uint32_t>(std::min<int64_t>(heap - fat, UINT32_MAX)) : 0;
        boot.clusterHeapOffset = static_cast<uint32_t>(heap - volumeStart);
        boot.clusterCount = static_cast<uint32_t>(clusterCount);
        boot.rootCluster = static_cast<uint32_t>(rootCluster);
        boot.volumeLength = static_cast<uint64_t>(heap - volumeStart + clusterCount * spc);
        CVolumeDev view(device_, volumeStart);
        auto volume = ExFATVolume::MountWithGeometry(&view, boot);
        if (!volume) continue;
        // Score: the root's folders whose first cluster opens with an entry set.
        int score = 0;
        ExFATEntrySetParser parser;
        std::vector<uint32_t> folders;
        volume->ReadDirectory(volume->RootPlace(), parser, [&](ExFATEntryEvent& event) {
          if (event.kind == ExFATEntryEvent::Kind::kSet && event.set.IsDirectory() && folders.size() < 64) {
            folders.push_back(event.set.firstCluster);
          }
        });
        std::vector<uint8_t> sector(kSector);
        for (uint32_t c : folders) {
          const std::optional<uint64_t> offset = boot.ClusterByteOffset(c);
          if (!boot.IsHeapCluster(c) || !offset || !volume->ReadBytes(*offset, sector)) continue;
          if (OpensWithEntrySet(sector, 0)) ++score;
        }
        // The bitmap the geometry points at must hold its own cluster, the up-case table's and
        // the root's as in use.
        const ExFATAllocationBitmap& bitmap = volume->Bitmap();
        if (bitmap.IsAllocated(root.bitmapCluster) && bitmap.IsAllocated(root.upcaseCluster) &&
            bitmap.IsAllocated(static_cast<uint32_t>(rootCluster))) {
          ++score;
        }
        if (score <= bestScore) continue;
        bestScore = score;
        best.emplace();
        best->boot = boot;
        best->readWithoutMainRegion = true;
        best->fileSystemType = FS_EXFAT;
        best->startSector = static_cast<uint64_t>(volumeStart);
        best->foundStartSector = static_cast<uint64_t>(volumeStart);
        best->sectorCount = boot.volumeLength;
        best->sectorsPerCluster = static_cast<uint8_t>(std::min<int64_t>(255, spc));
        best->recordMatchCount =
            EntrySetsBetween(volumeStart, volumeStart + static_cast<int64_t>(boot.volumeLength));
        best->bonusPoints = kWorkedOutPoints + static_cast<uint64_t>(score);
      }
    }
    if (!best) continue;
    LogA2("exFAT: volume without boot region worked out at sector %lld, %llu sectors, %d-sector clusters",
          static_cast<long long>(best->startSector), static_cast<unsigned long long>(best->sectorCount),
          1 << best->boot.sectorsPerClusterShift);
    found_.emplace_back(static_cast<int64_t>(best->startSector), static_cast<int64_t>(best->sectorCount));
    list.push_back(std::make_unique<CSearchedExFATPartitionInfo>(std::move(*best)));
  }
}

CFileNode* CExFATSearchController::BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device,
                                                      int32_t ordinal,
                                                      const std::vector<int32_t>* /*includeTypes*/,
                                                      const std::vector<int32_t>* /*excludeTypes*/,
                                                      IDIRBuildCallback* progress) {
  auto* candidate = dynamic_cast<CSearchedExFATPartitionInfo*>(partition);
  if (candidate == nullptr || device == nullptr) return nullptr;
  const auto start = static_cast<int64_t>(candidate->startSector);
  CVolumeDev view(device, start);
  std::unique_ptr<ExFATVolume> volume = candidate->readWithoutMainRegion
                                            ? ExFATVolume::MountWithGeometry(&view, candidate->boot)
                                            : ExFATVolume::Mount(&view);
  if (!volume) return nullptr;
  ExFATTreeOptions options;
  options.ordinal = ordinal;
  options.deviceStartSector = start;
  options.pieceSearch = context_.Options().rawPieceSearch != 0;
  CFileSystemNode* root = BuildExFATTreeFromVolume(*volume, progress, options);
  // The folders an earlier format of the volume left (their entry sets checked by the scan).
  if (root != nullptr) AddFormattedExFATFolders(*volume, root, entrySetSectors_, start);
  if (root == nullptr || sink_ == nullptr) return root;
  // The carved files that start in clusters no file uses become the "Raw Files" branch.
  const ExFATBootSector& boot = volume->Boot();
  const int64_t spc = boot.ClusterSize() / SECTOR_SIZE;
  const int64_t heapStart = start + int64_t{boot.clusterHeapOffset} * boot.DeviceSectorsPerSector();
  // One bit per cluster that lies on the device: a damaged count cannot ask for more.
  const int64_t onDevice = std::max<int64_t>(0, (device->GetSectorCount() - heapStart) / spc);
  ClusterUseBits bits(std::min<int64_t>(boot.clusterCount, onDevice));
  MarkExFATUsedClusters(*volume, root, bits);
  ExFATClusterUseMap used(&bits, heapStart, spc);
  auto records = sink_->MakeIterator();
  CRawTreeBuilder raw(context_.Options());
  if (CFileSystemNode* rawRoot = raw.Build(&records, &used, progress, false)) root->AppendChild(rawRoot);
  return root;
}

}  // namespace velmora
