// The mounted exFAT reader: the boot region's geometry, the FAT, the allocation bitmap, the
// up-case table and the volume label, read from a device whose sector 0 is the volume's boot
// sector (a partition device, or a CVolumeDev placed at the volume's first sector). It only
// reads, and never trusts a field it has not bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "scanners/exfat/exfat_allocation_bitmap.h"
#include "scanners/exfat/exfat_boot_sector.h"
#include "scanners/exfat/exfat_directory_entry_set.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class IDataRunList;

// exFAT directories hold at most 256 MiB of entries; a larger size is damage.
inline constexpr uint64_t EXFAT_DIRECTORY_MAX_BYTES = uint64_t{256} << 20;

enum class ExFATMountProblem {
  kNone,
  kBootRegion,      // the main boot region failed its tests
  kRootChain,       // the root directory's first cluster is no cluster of the heap
  kRootUnreadable,  // the root directory could not be read
  kBitmap,          // no allocation bitmap, or one too short for the heap
  kUpcase,          // an up-case table entry with an unusable cluster or length
  kLabel,           // a label entry with more than 15 characters
};

const char* DescribeExFATMountProblem(ExFATMountProblem problem);

// Where a directory's entries lie.
struct ExFATDirectoryPlace {
  uint32_t firstCluster = 0;
  bool contiguous = false;  // no FAT chain: the clusters follow each other
  uint64_t size = 0;        // bytes; 0 = follow the chain to its end (the root)
};

class ExFATVolume {
 public:
  // `device` is not owned and must outlive the volume.
  static std::unique_ptr<ExFATVolume> Mount(IStorageDev* device, ExFATMountProblem* problem = nullptr);
  // Mounts with a geometry worked out elsewhere (a volume whose boot regions are gone): the
  // boot region is not read; the root directory must read as on any mount. A FAT length of
  // 0 means the FAT is unknown: every chain then ends after its first cluster.
  static std::unique_ptr<ExFATVolume> MountWithGeometry(IStorageDev* device, const ExFATBootSector& boot,
                                                        ExFATMountProblem* problem = nullptr);

  const ExFATBootSector& Boot() const { return boot_; }
  const std::u16string& Label() const { return label_; }
  const ExFATAllocationBitmap& Bitmap() const { return bitmap_; }
  // Whether an up-case table was found and its bytes match the checksum of its entry.
  bool UpcaseChecksumMatches() const { return upcaseMatches_; }
  ExFATDirectoryPlace RootPlace() const { return rootPlace_; }
  IStorageDev* Device() const { return device_; }

  // Reads `out.size()` bytes from byte `offset` of the volume; false when any of them lies
  // past the device or could not be read (`out` then holds what arrived).
  bool ReadBytes(uint64_t offset, std::span<uint8_t> out);
  // The FAT's value for `cluster`; nullopt when the FAT entry cannot be read, lies past the
  // FAT's length, or `cluster` lies outside the heap.
  std::optional<uint32_t> NextCluster(uint32_t cluster);

  // The clusters holding `size` bytes from `firstCluster`: consecutive ones when contiguous,
  // else the FAT chain. The list stops at the end of the chain, a bad-cluster mark, a cluster
  // outside the heap, a cluster seen before (a chain that loops) or once it covers `size`
  // (size 0: the whole chain). Never longer than the heap.
  std::vector<uint32_t> Clusters(uint32_t firstCluster, bool contiguous, uint64_t size);

  // A deleted file's clusters when its FAT chain cannot be trusted: `firstCluster`, then the
  // clusters above it that the allocation bitmap marks free, until they cover `size` or the
  // heap or device ends. A file written first-fit into the gaps between kept files lies
  // exactly there.
  std::vector<uint32_t> FreeClustersFrom(uint32_t firstCluster, uint64_t size);

  // Reads a directory and feeds every entry to `parser`, passing each event on to `onEvent`;
  // false when no cluster of it could be read. A directory larger than
  // EXFAT_DIRECTORY_MAX_BYTES is read up to that size. With `claimed`, a cluster already in
  // it is skipped (it belongs to a folder read before: two folders sharing clusters, or a
  // folder inside itself) and every cluster read is added, so no cluster is read twice.
  bool ReadDirectory(const ExFATDirectoryPlace& place, ExFATEntrySetParser& parser,
                     const std::function<void(ExFATEntryEvent&)>& onEvent,
                     std::unordered_set<uint32_t>* claimed = nullptr);

 private:
  ExFATVolume(IStorageDev* device, const ExFATBootSector& boot) : device_(device), boot_(boot) {}
  ExFATMountProblem ReadRootDirectory();
  // The first `length` bytes from `firstCluster` (fewer when a cluster cannot be read).
  std::vector<uint8_t> ReadTable(uint32_t firstCluster, uint64_t length);

  IStorageDev* device_;
  ExFATBootSector boot_;
  ExFATDirectoryPlace rootPlace_;
  std::u16string label_;
  ExFATAllocationBitmap bitmap_;
  bool upcaseMatches_ = false;
  // A window of FAT sectors, so that walking a chain does not read the device per cluster.
  std::vector<uint8_t> fatWindow_;
  int64_t fatWindowFirst_ = -1;
};

// Appends heap clusters to `list` as runs numbered from the heap's first cluster (cluster
// 2 is run cluster 0); consecutive clusters make one run.
void AddClusterRuns(std::span<const uint32_t> clusters, IDataRunList& list);

// Mounts the volume at sector 0 of `device`; null when it is no consistent exFAT volume.
std::unique_ptr<ExFATVolume> MountExFAT(IStorageDev* device);

}  // namespace velmora
