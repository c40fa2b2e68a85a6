/*
 * Mounts an exFAT volume from its boot sector and root directory, then serves cluster lists and
 * directory entries to the tree builders. Mounting reads the root through its FAT chain, collects
 * the bitmap and up-case entries on the way, and loads both tables afterwards. Files and folders
 * are turned into cluster lists first, by chain, by consecutive clusters or by the clusters the
 * bitmap leaves free, and directory bytes then pass through an entry parser to a callback. The FAT
 * window is shared state that every chain walk may replace.
 */
#include "scanners/exfat/exfat_volume.h"

#include <algorithm>
#include <unordered_set>

#include "filetree/data_run_list.h"
#include "scanners/exfat/exfat_boot_region.h"
#include "scanners/exfat/exfat_upcase_table.h"

namespace velmora {
namespace {

// How many device sectors one FAT read fetches, so that a chain whose links lie close together
// needs few reads.
constexpr int64_t kFatWindowSectors = 8;
constexpr size_t kSector = static_cast<size_t>(SECTOR_SIZE);

}  // namespace

const char* DescribeExFATMountProblem(ExFATMountProblem problem) {
  switch (problem) {
    case ExFATMountProblem::kNone:
      return "mounted";
    case ExFATMountProblem::kBootRegion:
      return "boot region failed its tests";
    case ExFATMountProblem::kRootChain:
      return "root directory cluster outside the heap";
    case ExFATMountProblem::kRootUnreadable:
      return "root directory unreadable";
    case ExFATMountProblem::kBitmap:
      return "allocation bitmap missing or too short";
    case ExFATMountProblem::kUpcase:
      return "up-case table entry unusable";
    case ExFATMountProblem::kLabel:
      return "volume label longer than 15 characters";
  }
  // Reached for a value outside the enumeration; the switch has no default.
  return "unknown";
}

// Reads the geometry from the boot region at sector 0 and leaves the rest to MountWithGeometry.
// `problem` may be null; when given, it receives the reason on failure and kNone on success.
std::unique_ptr<ExFATVolume> ExFATVolume::Mount(IStorageDev* device, ExFATMountProblem* problem) {
  auto fail = [problem](ExFATMountProblem why) {
    if (problem != nullptr) *problem = why;
    return std::unique_ptr<ExFATVolume>();
  };
  if (device == nullptr) return fail(ExFATMountProblem::kBootRegion);
  const ExFATBootRegionCheck region = ReadExFATBootRegion(*device, 0);
  if (!region.boot) return fail(ExFATMountProblem::kBootRegion);
  return MountWithGeometry(device, *region.boot, problem);
}

// Mounts with a boot sector the caller already has, so no boot region is read here. The volume
// goes on reading through `device`, which must stay valid as long as the volume is read.
std::unique_ptr<ExFATVolume> ExFATVolume::MountWithGeometry(IStorageDev* device, const ExFATBootSector& boot,
                                                            ExFATMountProblem* problem) {
  auto fail = [problem](ExFATMountProblem why) {
    if (problem != nullptr) *problem = why;
    return std::unique_ptr<ExFATVolume>();
  };
  if (device == nullptr) return fail(ExFATMountProblem::kBootRegion);
  std::unique_ptr<ExFATVolume> volume(new ExFATVolume(device, boot));
  // Checked before any read, since the root's cluster walk would otherwise yield an empty list and
  // be reported as an unreadable root.
  if (!volume->boot_.IsHeapCluster(volume->boot_.rootCluster)) return fail(ExFATMountProblem::kRootChain);
  const ExFATMountProblem rootProblem = volume->ReadRootDirectory();
  if (rootProblem != ExFATMountProblem::kNone) return fail(rootProblem);
  if (problem != nullptr) *problem = ExFATMountProblem::kNone;
  return volume;
}

// Reads any byte range by widening it to whole sectors. With 512-byte sectors, offset 700 and 500
// bytes need sectors 1 and 2, and the copy starts at byte 188 of the buffer. A range that reaches
// past the device's end fails as a whole, without a partial read.
bool ExFATVolume::ReadBytes(uint64_t offset, std::span<uint8_t> out) {
  if (out.empty()) return true;
  const uint64_t end = offset + out.size();
  // The sum wrapped around 64 bits, and the sector numbers derived from it would be meaningless.
  if (end < offset) return false;
  const uint64_t firstSector = offset / kSector;
  const uint64_t lastSector = (end - 1) / kSector;
  const auto deviceSectors = static_cast<uint64_t>(std::max<int64_t>(0, device_->GetSectorCount()));
  if (lastSector >= deviceSectors) return false;
  const uint64_t count = lastSector - firstSector + 1;
  // Whole sectors go straight into the caller's memory, which saves the buffer and the copy.
  if (offset % kSector == 0 && out.size() % kSector == 0) {
    return device_->ReadSectors(out.data(), static_cast<int64_t>(firstSector), static_cast<int64_t>(count));
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(count) * kSector);
  const bool ok =
      device_->ReadSectors(buffer.data(), static_cast<int64_t>(firstSector), static_cast<int64_t>(count));
  std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(offset % kSector), out.size(), out.begin());
  return ok;
}

// Looks up the FAT entry of `cluster` and returns its raw value, end and bad marks included; the
// caller has to tell them apart. Empty means that the entry lies outside the heap, the FAT or the
// device, or could not be read.
std::optional<uint32_t> ExFATVolume::NextCluster(uint32_t cluster) {
  if (!boot_.IsHeapCluster(cluster)) return std::nullopt;
  // Entries are 4 bytes, so entry n needs the FAT to hold at least 4n + 4 bytes; cluster 10 needs
  // 44.
  if (uint64_t{cluster} * 4 + 4 > (uint64_t{boot_.fatLength} << boot_.bytesPerSectorShift))
    return std::nullopt;
  const uint64_t offset = boot_.FatEntryByteOffset(cluster);
  const auto sector = static_cast<int64_t>(offset / kSector);
  // The window starts at the sector asked for, not around it, which suits chains that run upwards;
  // a step back below its start loads it again.
  if (fatWindowFirst_ < 0 || sector < fatWindowFirst_ || sector >= fatWindowFirst_ + kFatWindowSectors) {
    const int64_t available = device_->GetSectorCount() - sector;
    if (available <= 0) return std::nullopt;
    const int64_t count = std::min(kFatWindowSectors, available);
    fatWindow_.assign(static_cast<size_t>(count) * kSector, 0);
    // Invalidated before the read, so that a failed one does not leave the new buffer passing for
    // the old sectors.
    fatWindowFirst_ = -1;
    if (!device_->ReadSectors(fatWindow_.data(), sector, count)) return std::nullopt;
    fatWindowFirst_ = sector;
  }
  return ReadLE32(fatWindow_, static_cast<size_t>(offset - static_cast<uint64_t>(fatWindowFirst_) * kSector));
}

// Lists the clusters of a file or folder in order. Size 0 means unknown: the walk then goes to the
// chain's end, bounded by the heap's cluster count. The list may be shorter than the size needs,
// so callers that depend on the length must compare.
std::vector<uint32_t> ExFATVolume::Clusters(uint32_t firstCluster, bool contiguous, uint64_t size) {
  std::vector<uint32_t> clusters;
  const uint64_t clusterSize = boot_.ClusterSize();
  // Rounds up to whole clusters: 10,000 bytes in 4,096-byte clusters give 14,095 / 4,096 = 3.
  const uint64_t wanted = size == 0 ? boot_.clusterCount : (size + clusterSize - 1) / clusterSize;
  const uint64_t limit = std::min<uint64_t>(wanted, boot_.clusterCount);
  std::unordered_set<uint32_t> seen;
  // A heap that claims more clusters than the device holds ends at the device's end for
  // consecutive clusters. A chain read from the FAT goes on past it (the source was cut
  // short): the clusters it names belong to the file, whose missing part is then damaged.
  const uint64_t deviceBytes =
      static_cast<uint64_t>(std::max<int64_t>(0, device_->GetSectorCount())) * kSector;
  uint32_t cluster = firstCluster;
  while (clusters.size() < limit && boot_.IsHeapCluster(cluster)) {
    if (contiguous && *boot_.ClusterByteOffset(cluster) >= deviceBytes) break;
    if (!contiguous && !seen.insert(cluster).second) break;  // the chain loops
    clusters.push_back(cluster);
    // Leaves before the last cluster's FAT entry is looked up, so an unreadable entry there costs
    // nothing.
    if (clusters.size() >= limit) break;
    if (contiguous) {
      ++cluster;
      continue;
    }
    const std::optional<uint32_t> next = NextCluster(cluster);
    if (!next || *next == EXFAT_END_OF_CHAIN || *next == EXFAT_BAD_CLUSTER) break;
    cluster = *next;
  }
  return clusters;
}

// Guesses the clusters of a file whose chain is gone: the first cluster, then the next ones the
// bitmap shows as free. With first cluster 10, three clusters wanted and 11 in use, the result is
// 10, 12, 13. The bitmap must be loaded, so this is of use only after mounting.
std::vector<uint32_t> ExFATVolume::FreeClustersFrom(uint32_t firstCluster, uint64_t size) {
  std::vector<uint32_t> clusters;
  const uint64_t clusterSize = boot_.ClusterSize();
  const uint64_t wanted = (size + clusterSize - 1) / clusterSize;
  const uint64_t deviceBytes =
      static_cast<uint64_t>(std::max<int64_t>(0, device_->GetSectorCount())) * kSector;
  // Every step moves one cluster up, so the walk ends at the heap's last cluster.
  for (uint64_t cluster = firstCluster; clusters.size() < wanted && cluster <= UINT32_MAX; ++cluster) {
    const auto c = static_cast<uint32_t>(cluster);
    if (!boot_.IsHeapCluster(c) || *boot_.ClusterByteOffset(c) >= deviceBytes) break;
    // The first cluster is kept even when in use, because the entry names it; only the later ones
    // are guesses.
    if (c != firstCluster && bitmap_.IsAllocated(c)) continue;
    clusters.push_back(c);
  }
  return clusters;
}

// Feeds a folder's entries to `parser` and passes what it recognises to `onEvent`. `claimed`
// collects the clusters read across calls, so a cluster shared by two folders is parsed once and
// folders that point at each other cannot repeat without end. Returns whether at least one cluster
// was read, which is also false when all were claimed before.
bool ExFATVolume::ReadDirectory(const ExFATDirectoryPlace& place, ExFATEntrySetParser& parser,
                                const std::function<void(ExFATEntryEvent&)>& onEvent,
                                std::unordered_set<uint32_t>* claimed) {
  const uint64_t size = place.size == 0 ? 0 : std::min(place.size, EXFAT_DIRECTORY_MAX_BYTES);
  std::vector<uint32_t> clusters = Clusters(place.firstCluster, place.contiguous, size);
  const uint64_t clusterSize = boot_.ClusterSize();
  // With size 0 the list is bounded by the heap alone, so the folder limit is applied here.
  if (clusters.size() > EXFAT_DIRECTORY_MAX_BYTES / clusterSize) {
    clusters.resize(static_cast<size_t>(EXFAT_DIRECTORY_MAX_BYTES / clusterSize));
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(clusterSize));
  bool anyRead = false;
  for (uint32_t cluster : clusters) {
    if (claimed != nullptr && !claimed->insert(cluster).second) {
      // The skipped cluster leaves a gap; without ending the set here, entries from both sides of
      // it could be joined into one.
      parser.End();
      continue;
    }
    if (!ReadBytes(*boot_.ClusterByteOffset(cluster), buffer)) {
      // An unreadable cluster breaks any set that spans it.
      parser.End();
      continue;
    }
    anyRead = true;
    for (size_t offset = 0; offset + EXFAT_ENTRY_SIZE <= buffer.size(); offset += EXFAT_ENTRY_SIZE) {
      // The parser keeps its state from one cluster to the next, so a set may begin in one and
      // finish in the following one.
      ExFATEntryEvent event = parser.Feed(ByteSpan(buffer).subspan(offset, EXFAT_ENTRY_SIZE));
      if (event.kind != ExFATEntryEvent::Kind::kNothing) onEvent(event);
    }
  }
  parser.End();
  return anyRead;
}

// Returns whole clusters, so the result can be longer than `length`, and it is shorter when a
// cluster is missing or unreadable. Reading stops at the first failure, since bytes after a gap
// would land at the wrong offsets.
std::vector<uint8_t> ExFATVolume::ReadTable(uint32_t firstCluster, uint64_t length) {
  // Formatters give the bitmap and the up-case table consecutive clusters and a FAT chain;
  // without a usable chain the consecutive clusters are read.
  std::vector<uint32_t> clusters = Clusters(firstCluster, false, length);
  if (uint64_t{clusters.size()} * boot_.ClusterSize() < length)
    clusters = Clusters(firstCluster, true, length);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> piece(boot_.ClusterSize());
  for (uint32_t cluster : clusters) {
    if (!ReadBytes(*boot_.ClusterByteOffset(cluster), piece)) break;
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

// Notes the table entries during the directory pass and loads the tables after it, so a root with
// an unusable entry is refused before any table is read. A bitmap entry is required; an up-case
// entry may be absent.
ExFATMountProblem ExFATVolume::ReadRootDirectory() {
  // The root has no entry that states its length, so size 0 lets the FAT chain decide it.
  rootPlace_ = {boot_.rootCluster, false, 0};
  bool sawBitmap = false;
  ExFATMountProblem problem = ExFATMountProblem::kNone;
  struct TableEntry {
    uint32_t cluster;
    uint64_t length;
    uint32_t checksum;
  };
  std::optional<TableEntry> bitmapEntry;
  std::optional<TableEntry> upcaseEntry;
  ExFATEntrySetParser parser;
  const bool read = ReadDirectory(rootPlace_, parser, [&](ExFATEntryEvent& event) {
    // The first problem is the one reported; later events are ignored.
    if (problem != ExFATMountProblem::kNone) return;
    switch (event.kind) {
      case ExFATEntryEvent::Kind::kBitmap:
        // The first bitmap serves; a second one only exists on volumes with two FATs.
        if (sawBitmap) break;
        sawBitmap = true;
        if (!boot_.IsHeapCluster(event.cluster) || event.length < (uint64_t{boot_.clusterCount} + 5) / 8) {
          problem = ExFATMountProblem::kBitmap;
          break;
        }
        bitmapEntry = TableEntry{event.cluster, event.length, 0};
        break;
      case ExFATEntryEvent::Kind::kUpcase:
        if (upcaseEntry) break;
        if (!boot_.IsHeapCluster(event.cluster) || event.length == 0 || event.length % 2 != 0 ||
            event.length > EXFAT_UPCASE_MAX_BYTES) {
          problem = ExFATMountProblem::kUpcase;
          break;
        }
        upcaseEntry = TableEntry{event.cluster, event.length, event.checksum};
        break;
      case ExFATEntryEvent::Kind::kLabel:
        label_ = event.label;
        break;
      case ExFATEntryEvent::Kind::kBadEntry:
        problem = ExFATMountProblem::kLabel;
        break;
      default:
        break;
    }
  });
  if (!read) return ExFATMountProblem::kRootUnreadable;
  if (problem != ExFATMountProblem::kNone) return problem;
  if (!bitmapEntry) return ExFATMountProblem::kBitmap;
  // The bitmap lies in contiguous clusters as formatters write it, but its chain is in the
  // FAT too; the chain is followed, so that a fragmented bitmap reads right.
  const uint64_t bitmapBytes = ExFATAllocationBitmap::BytesFor(boot_.clusterCount);
  bitmap_ = ExFATAllocationBitmap(ReadTable(bitmapEntry->cluster, bitmapBytes), boot_.clusterCount);
  if (upcaseEntry) {
    std::vector<uint8_t> table = ReadTable(upcaseEntry->cluster, upcaseEntry->length);
    // A table cut short is not compared. A wrong checksum is recorded in upcaseMatches_ and does
    // not stop the mount.
    if (table.size() >= upcaseEntry->length) {
      table.resize(static_cast<size_t>(upcaseEntry->length));
      upcaseMatches_ = ExFATUpcaseChecksum(table) == upcaseEntry->checksum;
    }
  }
  return ExFATMountProblem::kNone;
}

std::unique_ptr<ExFATVolume> MountExFAT(IStorageDev* device) { return ExFATVolume::Mount(device); }

// Joins neighbouring clusters into runs whose start counts from the heap's first cluster, number
// 2. Clusters 5, 6, 7, 10 become a run of 3 at index 3 and a run of 1 at index 8. The order is
// kept, since it is the file's order.
void AddClusterRuns(std::span<const uint32_t> clusters, IDataRunList& list) {
  // A count of 0 means no run is open yet, so nothing is added before the first cluster or for an
  // empty list.
  DataRun run{-1, 0};
  for (uint32_t cluster : clusters) {
    const int64_t index = int64_t{cluster} - EXFAT_FIRST_CLUSTER;
    if (run.clusterCount > 0 && run.startCluster + run.clusterCount == index) {
      ++run.clusterCount;
      continue;
    }
    if (run.clusterCount > 0) list.AddRun(run);
    run = {index, 1};
  }
  // The loop adds a run when the next one begins, so the last is still pending here.
  if (run.clusterCount > 0) list.AddRun(run);
}

}  // namespace velmora
