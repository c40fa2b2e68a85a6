/*
 * Recognises a BitLocker volume from the signature in its first sector and wraps that test as a
 * probe step for the partition analysis.
 */
#include "storage/tables/bitlocker_probe.h"

#include <array>

namespace velmora {
namespace {

constexpr size_t kOemNameOffset = 3;
constexpr uint8_t kFveSignature[9] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-', 0};
constexpr uint8_t kMswinSignature[9] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1', 0};

}  // namespace

bool IsBitLockerBootSector(ByteSpan sector) {
  return BytesEqual(sector, kOemNameOffset, kFveSignature) ||
         BytesEqual(sector, kOemNameOffset, kMswinSignature);
}

bool ProbeBitLocker(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  std::array<uint8_t, SECTOR_SIZE> sector{};
  // Both refusals return before the probe result is touched, as the contract of a step demands.
  if (!device.ReadSectors(sector.data(), start, 1) || !IsBitLockerBootSector(sector)) return false;
  // Resetting first leaves the sector count at 0, meaning unknown.
  probe = FileSystemProbe{};
  probe.fileSystemType = FS_BITLOCKER;
  return true;
}

FileSystemProbeStep MakeBitLockerProbeStep() { return {"BitLocker", ProbeBitLocker}; }

}  // namespace velmora
