#include "partsearch/partition_exfat_search_controller.h"

#include <algorithm>
#include <vector>

#include "scanners/exfat/exfat_boot_region.h"

namespace velmora {
namespace {

constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kVolumeLabelEntry = 0x83;
constexpr size_t kEntrySize = 32;
constexpr size_t kLabelMaxCharacters = 11;
// mkfs and cameras write the label entry among the first entries of the root directory;
// a few sectors of its first cluster are enough.
constexpr int64_t kLabelSectorsRead = 8;

// The label entry of the root directory's first cluster, or empty.
std::u16string ReadExFATLabel(IStorageDev& device, const ExFATBootSector& boot, int64_t start) {
  const auto offset =
      boot.IsHeapCluster(boot.rootCluster) ? boot.ClusterByteOffset(boot.rootCluster) : std::nullopt;
  if (!offset) return {};
  const int64_t sector = start + static_cast<int64_t>(*offset / SECTOR_SIZE);
  const int64_t count = std::min<int64_t>(boot.ClusterSize() / SECTOR_SIZE, kLabelSectorsRead);
  if (sector < start || sector > device.GetSectorCount() - count) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(count * SECTOR_SIZE));
  if (!device.ReadSectors(bytes.data(), sector, count)) return {};
  for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    if (bytes[at] == kEndOfDirectory) break;
    if (bytes[at] != kVolumeLabelEntry) continue;
    const size_t length = std::min<size_t>(bytes[at + 1], kLabelMaxCharacters);
    std::u16string label;
    for (size_t i = 0; i < length; ++i) {
      label.push_back(static_cast<char16_t>(ReadLE16(bytes, at + 2 + 2 * i).value_or(0)));
    }
    return label;
  }
  return {};
}

}  // namespace

bool CPartitionExFATSearchController::CheckBootSector(const uint8_t* sector, int64_t sectorNumber,
                                                      LostPartitionRecord& record) {
  if (!device_ || !sector || !HasExFATSignatureText(ByteSpan(sector, static_cast<size_t>(SECTOR_SIZE)))) {
    return false;
  }
  const auto check = ReadExFATBootRegion(*device_, sectorNumber);
  if (!check.boot) return false;
  return Fill(*check.boot, sectorNumber, sectorNumber, record);
}

bool CPartitionExFATSearchController::CheckBackupForStart(int64_t s, LostPartitionRecord& record) {
  if (!device_ || s < 0) return false;
  std::vector<uint8_t> sector(static_cast<size_t>(SECTOR_SIZE));
  // The backup region starts 12 volume sectors in; the volume's sector size is not known
  // before its boot sector is read, so each size in use is tried at its own place: 512-byte
  // sectors, and 4096-byte ones of disks with 4 KiB sectors (exFAT volumes with 1 KiB or
  // 2 KiB sectors are not made by any formatter we know of).
  for (const uint8_t shift : {9, 12}) {
    const int64_t at = s + (int64_t{EXFAT_BACKUP_BOOT_REGION} << (shift - 9));
    if (at >= deviceSectors_ || !device_->ReadSectors(sector.data(), at, 1)) continue;
    const ExFATBootParse parse = ParseExFATBootSector(sector);
    if (!parse.boot || parse.boot->bytesPerSectorShift != shift) continue;
    const auto check = ReadExFATBootRegion(*device_, at);
    if (check.boot) return Fill(*check.boot, s, at, record);
  }
  return false;
}

bool CPartitionExFATSearchController::Fill(const ExFATBootSector& boot, int64_t start, int64_t bootAt,
                                           LostPartitionRecord& record) {
  const int64_t sectors = boot.VolumeDeviceSectors();
  if (sectors <= 0) return false;
  const int64_t available = deviceSectors_ - start;
  record.startSector = start;
  record.sectorCount = sectors > available ? available : sectors;
  record.fileSystemType = FS_EXFAT;
  record.partitionDevice = std::make_unique<CPartitionDevice>(device_, start, sectors);
  record.volumeLabel = ReadExFATLabel(*device_, boot, start).substr(0, LOST_PARTITION_LABEL_MAX);
  record.bootSectorAt = bootAt;
  return true;
}

}  // namespace velmora
