/*
 * Recognises a boot region in two stages: a cheap test of one sector, then a read of the whole
 * region, whose size depends on the shift found by the first stage. The checksum is compared
 * before the layout fields are decoded, so a partly overwritten region is dropped early. Fields
 * that pass the layout test leave here converted from the volume's sectors to the device's.
 */
#include "partsearch/exfat_boot_region.h"

#include <vector>

namespace velmora {
namespace {

constexpr uint8_t kName[] = {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '};
constexpr uint8_t kEndMarker[] = {0x55, 0xAA};
constexpr size_t kNameOffset = 3;
constexpr size_t kMustBeZeroFirst = 11;
constexpr size_t kMustBeZeroEnd = 64;
constexpr size_t kVolumeFlags = 106;
constexpr size_t kPercentInUse = 112;
constexpr size_t kBytesPerSectorShift = 108;
// Clusters are at most 32 MiB: the two shifts add up to 25 at most.
constexpr int kMaxClusterShift = 25;

}  // namespace

std::optional<uint8_t> ExFATBootSectorShift(ByteSpan sector) {
  if (!BytesEqual(sector, kNameOffset, kName) || !BytesEqual(sector, 510, kEndMarker)) return std::nullopt;
  // FAT and NTFS keep their layout parameters in this range, so the zeros tell exFAT apart from
  // them. The size test comes first because the index itself is unchecked.
  for (size_t i = kMustBeZeroFirst; i < kMustBeZeroEnd; ++i) {
    if (sector.size() <= i || sector[i] != 0) return std::nullopt;
  }
  const auto shift = ReadU8(sector, kBytesPerSectorShift);
  // Sectors of 512 to 4096 bytes; the caller uses the value as a shift count and to size its
  // buffer.
  if (!shift || *shift < 9 || *shift > 12) return std::nullopt;
  return shift;
}

uint32_t ExFATBootChecksum(ByteSpan region) {
  uint32_t sum = 0;
  for (size_t i = 0; i < region.size(); ++i) {
    if (i == kVolumeFlags || i == kVolumeFlags + 1 || i == kPercentInUse) continue;
    // Rotates the sum right by one bit and adds the byte, modulo 2^32: sum 3 and byte 5 give
    // 0x80000000 + 1 + 5 = 0x80000006. A skipped byte causes no rotation either.
    sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
  }
  return sum;
}

std::optional<ExFATBootFacts> ReadExFATBootRegion(IStorageDev& device, int64_t at) {
  std::vector<uint8_t> first(static_cast<size_t>(SECTOR_SIZE));
  if (at < 0 || !device.ReadSectors(first.data(), at, 1)) return std::nullopt;
  const auto shift = ExFATBootSectorShift(first);
  if (!shift) return std::nullopt;
  // A shift of 12 gives a scale of 8, so the 12 volume sectors are 96 device sectors.
  const int64_t scale = int64_t{1} << (*shift - 9);  // our sectors per volume sector
  const size_t volumeSectorBytes = size_t{1} << *shift;
  std::vector<uint8_t> region(static_cast<size_t>(EXFAT_BOOT_REGION_SECTORS) * volumeSectorBytes);
  // Subtracting from the device's size, not adding to `at`, keeps a huge `at` from overflowing; on
  // a device shorter than the region the limit is negative and the test fails.
  if (at > device.GetSectorCount() - EXFAT_BOOT_REGION_SECTORS * scale ||
      !device.ReadSectors(region.data(), at, EXFAT_BOOT_REGION_SECTORS * scale)) {
    return std::nullopt;
  }
  const ByteSpan bytes(region);
  const uint32_t sum = ExFATBootChecksum(bytes.first(11 * volumeSectorBytes));
  const ByteSpan checksumSector = bytes.subspan(11 * volumeSectorBytes, volumeSectorBytes);
  for (size_t i = 0; i < volumeSectorBytes; i += 4) {
    if (ReadLE32(checksumSector, i) != sum) return std::nullopt;
  }
  const uint64_t volumeLength = ReadLE64(bytes, 72).value_or(0);
  const uint32_t fatOffset = ReadLE32(bytes, 80).value_or(0);
  const uint32_t fatLength = ReadLE32(bytes, 84).value_or(0);
  const uint32_t heapOffset = ReadLE32(bytes, 88).value_or(0);
  const uint8_t clusterShift = ReadU8(bytes, 109).value_or(0xFF);
  const uint8_t fats = ReadU8(bytes, 110).value_or(0);
  // The FATs follow the two boot regions, and the cluster heap follows the FATs.
  if (clusterShift > kMaxClusterShift - *shift || (fats != 1 && fats != 2) || fatOffset < 24 ||
      fatLength == 0 || heapOffset < uint64_t{fatOffset} + uint64_t{fatLength} * fats ||
      volumeLength > static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(scale) ||
      volumeLength <= heapOffset) {
    return std::nullopt;
  }
  ExFATBootFacts facts;
  // The limit on volumeLength above keeps this product within int64_t.
  facts.volumeSectors = static_cast<int64_t>(volumeLength) * scale;
  facts.fatOffset = int64_t{fatOffset} * scale;
  facts.clusterHeapOffset = int64_t{heapOffset} * scale;
  // With both shifts adding up to at most 25, this is at most 65536; shifts 9 and 3 give 8.
  facts.sectorsPerCluster = (int64_t{1} << clusterShift) * scale;
  facts.clusterCount = ReadLE32(bytes, 92).value_or(0);
  facts.rootCluster = ReadLE32(bytes, 96).value_or(0);
  facts.serialNumber = ReadLE32(bytes, 100).value_or(0);
  facts.bytesPerSectorShift = *shift;
  return facts;
}

}  // namespace velmora
