/*
 * Turns the first 512 bytes of a sector into a struct of exFAT fields, or into the reason why they
 * were refused. The parser tests the length and the name text before it reads any field, then
 * judges revision, sector size, cluster size and FAT count in that order. The struct's methods
 * turn cluster numbers into byte offsets from the volume's start and rely on the shift limits set
 * here.
 */
#include "scanners/exfat/exfat_boot_sector.h"

#include <cstdint>

namespace velmora {
namespace {

constexpr size_t kBootSectorSize = 512;
constexpr size_t kNameOffset = 3;
constexpr size_t kVolumeLength = 72;
constexpr size_t kFatOffset = 80;
constexpr size_t kFatLength = 84;
constexpr size_t kClusterHeapOffset = 88;
constexpr size_t kClusterCount = 92;
constexpr size_t kRootCluster = 96;
constexpr size_t kSerialNumber = 100;
constexpr size_t kRevisionMinor = 104;
constexpr size_t kRevisionMajor = 105;
constexpr size_t kVolumeFlags = 106;
constexpr size_t kBytesPerSectorShift = 108;
constexpr size_t kSectorsPerClusterShift = 109;
constexpr size_t kNumberOfFats = 110;
constexpr size_t kPercentInUse = 112;

constexpr uint8_t kExFATText[8] = {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '};

// exFAT allows sectors of 512 to 4096 bytes. Larger shifts would make the boot region
// (12 sectors) hundreds of megabytes long, so they are refused before anything is read.
constexpr uint8_t kMinSectorShift = 9;
constexpr uint8_t kMaxSectorShift = 12;
// Clusters of at most 32 MiB.
constexpr unsigned kMaxClusterShift = 25;

}  // namespace

int64_t ExFATBootSector::VolumeDeviceSectors() const {
  const uint64_t perSector = DeviceSectorsPerSector();
  // A sector shift below 9, as in a default-constructed struct, makes perSector 0, which must not
  // reach the division. Dividing the limit tests the product without overflowing it. A volume of
  // 1000 sectors of 4096 bytes gives 8000.
  if (perSector == 0 || volumeLength > static_cast<uint64_t>(INT64_MAX) / perSector) return 0;
  return static_cast<int64_t>(volumeLength * perSector);
}

// Only the lower bound is tested here; IsHeapCluster tells whether the number is within the heap.
// With shifts 9 and 3 and a heap offset of 2048, cluster 5 is at sector (3 << 3) + 2048 = 2072,
// byte 1060864.
std::optional<uint64_t> ExFATBootSector::ClusterByteOffset(uint32_t cluster) const {
  if (cluster < EXFAT_FIRST_CLUSTER) return std::nullopt;
  // At most (2^32 << 13 + 2^32) << 12: well inside 64 bits.
  const uint64_t sector =
      (static_cast<uint64_t>(cluster - EXFAT_FIRST_CLUSTER) << sectorsPerClusterShift) + clusterHeapOffset;
  return sector << bytesPerSectorShift;
}

uint64_t ExFATBootSector::FatEntryByteOffset(uint32_t cluster) const {
  // The FAT is indexed by the cluster number itself, without subtracting 2, because its first two
  // entries belong to no cluster. With a FAT offset of 128 and 512-byte sectors, cluster 5 has its
  // entry at 65536 + 20 = 65556.
  return (static_cast<uint64_t>(fatOffset) << bytesPerSectorShift) + 4 * static_cast<uint64_t>(cluster);
}

bool ExFATBootSector::IsHeapCluster(uint32_t cluster) const {
  // The first test keeps the subtraction from wrapping, and comparing the difference avoids
  // computing clusterCount + 2, which could overflow. With 10 clusters, 2 to 11 pass and 12 fails.
  return cluster >= EXFAT_FIRST_CLUSTER && cluster - EXFAT_FIRST_CLUSTER < clusterCount;
}

const char* DescribeExFATBootProblem(ExFATBootProblem problem) {
  switch (problem) {
    case ExFATBootProblem::kNone:
      return "exFAT boot sector";
    case ExFATBootProblem::kShortSector:
      return "short boot sector";
    case ExFATBootProblem::kNoExFATText:
      return "no exFAT name text";
    case ExFATBootProblem::kRevision:
      return "exFAT revision other than 1.0";
    case ExFATBootProblem::kSectorShift:
      return "sector size outside 512 to 4096 bytes";
    case ExFATBootProblem::kClusterTooLarge:
      return "cluster larger than 32 MiB";
    case ExFATBootProblem::kFatCount:
      return "number of FATs other than 1";
  }
  return "unknown";
}

bool HasExFATSignatureText(ByteSpan sector) { return BytesEqual(sector, kNameOffset, kExFATText); }

ExFATBootParse ParseExFATBootSector(ByteSpan sector) {
  ExFATBootParse result;
  if (sector.size() < kBootSectorSize) {
    result.problem = ExFATBootProblem::kShortSector;
    return result;
  }
  if (!HasExFATSignatureText(sector)) {
    result.problem = ExFATBootProblem::kNoExFATText;
    return result;
  }
  ExFATBootSector boot;
  // The length test above is a precondition: first<512>() on a shorter span is undefined
  // behaviour.
  const std::span<const uint8_t, kBootSectorSize> fields = sector.first<kBootSectorSize>();
  boot.volumeLength = FieldLE<uint64_t, kVolumeLength>(fields);
  boot.fatOffset = FieldLE<uint32_t, kFatOffset>(fields);
  boot.fatLength = FieldLE<uint32_t, kFatLength>(fields);
  boot.clusterHeapOffset = FieldLE<uint32_t, kClusterHeapOffset>(fields);
  boot.clusterCount = FieldLE<uint32_t, kClusterCount>(fields);
  boot.rootCluster = FieldLE<uint32_t, kRootCluster>(fields);
  boot.serialNumber = FieldLE<uint32_t, kSerialNumber>(fields);
  boot.revisionMinor = FieldLE<uint8_t, kRevisionMinor>(fields);
  boot.revisionMajor = FieldLE<uint8_t, kRevisionMajor>(fields);
  boot.volumeFlags = FieldLE<uint16_t, kVolumeFlags>(fields);
  boot.bytesPerSectorShift = FieldLE<uint8_t, kBytesPerSectorShift>(fields);
  boot.sectorsPerClusterShift = FieldLE<uint8_t, kSectorsPerClusterShift>(fields);
  boot.numberOfFats = FieldLE<uint8_t, kNumberOfFats>(fields);
  boot.percentInUse = FieldLE<uint8_t, kPercentInUse>(fields);

  // The first failing test names the problem, so a sector with several faults reports one. boot is
  // set only in the last branch, which means it is present exactly when problem is kNone.
  if (boot.revisionMajor != 1 || boot.revisionMinor != 0) {
    result.problem = ExFATBootProblem::kRevision;
  } else if (boot.bytesPerSectorShift < kMinSectorShift || boot.bytesPerSectorShift > kMaxSectorShift) {
    result.problem = ExFATBootProblem::kSectorShift;
  } else if (unsigned{boot.bytesPerSectorShift} + boot.sectorsPerClusterShift > kMaxClusterShift) {
    // The limit is on the sum of the shifts: 512-byte sectors allow a cluster shift up to 16,
    // 4096-byte ones up to 13. It also keeps the 32-bit shift in ClusterSize() in range.
    result.problem = ExFATBootProblem::kClusterTooLarge;
  } else if (boot.numberOfFats != 1) {
    result.problem = ExFATBootProblem::kFatCount;
  } else {
    // Offsets, lengths and cluster numbers are passed on as read; the tests above do not judge
    // them.
    result.boot = boot;
  }
  return result;
}

}  // namespace velmora
