/*
 * Decides whether a boot region is intact and, if so, hands out its parsed boot sector. The device
 * version reads one sector to learn the volume's sector size, reads the whole region at that size,
 * and passes it to the in-memory check. That check parses the first sector, sums the sectors
 * before the checksum sector and compares the sum with the stored words, stopping at the first
 * problem.
 */
#include "scanners/exfat/exfat_boot_region.h"

#include <vector>

namespace velmora {
namespace {

// Bytes of the boot sector that the checksum leaves out: volume flags and percent in use.
bool SkippedByChecksum(size_t index) { return index == 106 || index == 107 || index == 112; }

}  // namespace

std::optional<uint32_t> ExFATBootChecksum(ByteSpan region, uint32_t sectorSize) {
  const size_t length = static_cast<size_t>(sectorSize) * EXFAT_CHECKSUM_SECTOR;
  // A sector size of 0 would make the length 0 and give any region a sum of 0, so it is refused.
  if (sectorSize == 0 || region.size() < length) return std::nullopt;
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    if (SkippedByChecksum(i)) continue;
    // Rotates the sum right by one bit, then adds the byte: a sum of 3 and a byte of 1 give
    // 0x80000000 + 1 + 1 = 0x80000002.
    sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + region[i];
  }
  return sum;
}

bool ExFATChecksumSectorMatches(ByteSpan checksumSector, uint32_t sectorSize, uint32_t checksum) {
  // Below 4 bytes the loop would compare nothing and report a match.
  if (sectorSize < 4 || checksumSector.size() < sectorSize) return false;
  for (size_t offset = 0; offset + 4 <= sectorSize; offset += 4) {
    if (ReadLE32(checksumSector, offset) != checksum) return false;
  }
  return true;
}

ExFATBootRegionCheck CheckExFATBootRegion(ByteSpan region) {
  ExFATBootRegionCheck result;
  const ExFATBootParse parse = ParseExFATBootSector(region);
  if (!parse.boot) {
    result.problem = parse.problem == ExFATBootProblem::kShortSector ? ExFATBootRegionProblem::kReadFailed
                                                                     : ExFATBootRegionProblem::kBootSector;
    result.bootProblem = parse.problem;
    return result;
  }
  const uint32_t sectorSize = parse.boot->SectorSize();
  const std::optional<uint32_t> sum = ExFATBootChecksum(region, sectorSize);
  const std::optional<ByteSpan> checksumSector =
      SubSpan(region, static_cast<size_t>(sectorSize) * EXFAT_CHECKSUM_SECTOR, sectorSize);
  // The sum needs 11 sectors and the comparison a twelfth: with 512-byte sectors, 5632 bytes are
  // enough for the sum, but only 6144 pass both tests.
  if (!sum || !checksumSector) {
    result.problem = ExFATBootRegionProblem::kReadFailed;
    return result;
  }
  if (!ExFATChecksumSectorMatches(*checksumSector, sectorSize, *sum)) {
    result.problem = ExFATBootRegionProblem::kChecksumMismatch;
    return result;
  }
  result.boot = parse.boot;
  return result;
}

ExFATBootRegionCheck ReadExFATBootRegion(IStorageDev& device, int64_t firstSector) {
  ExFATBootRegionCheck result;
  std::vector<uint8_t> first(static_cast<size_t>(SECTOR_SIZE));
  if (firstSector < 0 || !device.ReadSectors(first.data(), firstSector, 1)) {
    result.problem = ExFATBootRegionProblem::kReadFailed;
    return result;
  }
  const ExFATBootParse parse = ParseExFATBootSector(first);
  if (!parse.boot) {
    result.problem = ExFATBootRegionProblem::kBootSector;
    result.bootProblem = parse.problem;
    return result;
  }
  // The parse admits sector shifts 9 to 12 only, which bounds this buffer: 4096-byte sectors give
  // 12 * 8 = 96 device sectors, or 49152 bytes.
  const int64_t deviceSectors = int64_t{EXFAT_BOOT_REGION_SECTORS} * parse.boot->DeviceSectorsPerSector();
  std::vector<uint8_t> region(static_cast<size_t>(deviceSectors * SECTOR_SIZE));
  if (!device.ReadSectors(region.data(), firstSector, deviceSectors)) {
    result.problem = ExFATBootRegionProblem::kReadFailed;
    return result;
  }
  // The first sector is parsed again from this second read, so the fields returned come from the
  // same bytes as the checksum.
  return CheckExFATBootRegion(region);
}

}  // namespace velmora
