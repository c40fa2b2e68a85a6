#include "partsearch/partition_fat_search_controller.h"

#include <vector>

#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_table.h"
#include "scanners/fat/fat_volume_label.h"

namespace velmora {
namespace {

// The FAT32 field that names the backup boot sector's place (BPB_BkBootSec).
constexpr size_t kBackupBootSectorField = 50;

}  // namespace

bool CPartitionFATSearchController::CheckBootSector(const uint8_t* sector, int64_t sectorNumber,
                                                    LostPartitionRecord& record) {
  if (!device_ || !sector) return false;
  return Recognise(ByteSpan(sector, static_cast<size_t>(SECTOR_SIZE)), sectorNumber, sectorNumber, record);
}

bool CPartitionFATSearchController::CheckBackupForStart(int64_t s, LostPartitionRecord& record) {
  if (!device_ || s < 0 || s > deviceSectors_ - kFAT32BackupOffset - 1) return false;
  std::vector<uint8_t> sector(static_cast<size_t>(SECTOR_SIZE));
  if (!device_->ReadSectors(sector.data(), s + kFAT32BackupOffset, 1)) return false;
  const FATBootSector boot(sector);
  // Only a FAT32 boot sector that says it is the copy at +6 of a volume whose reserved area
  // holds it; FAT12 and FAT16 keep no backup.
  if (boot.GetFATType() != FS_FAT32 || ReadLE16(sector, kBackupBootSectorField) != kFAT32BackupOffset ||
      boot.ReservedSectors() <= kFAT32BackupOffset) {
    return false;
  }
  return Recognise(sector, s, s + kFAT32BackupOffset, record);
}

bool CPartitionFATSearchController::Recognise(ByteSpan bootBytes, int64_t start, int64_t bootAt,
                                              LostPartitionRecord& record) {
  const FATBootSector boot(bootBytes);
  if (!boot.IsFAT() || boot.ReservedSectors() == 0) return false;
  const int64_t deviceSectors = deviceSectors_;
  // The first sector of the first FAT must be readable and carry a FAT signature.
  std::vector<uint8_t> fat(static_cast<size_t>(SECTOR_SIZE));
  const int64_t firstFAT = boot.FirstFATSector(start);
  if (firstFAT >= deviceSectors || !device_->ReadSectors(fat.data(), firstFAT, 1) || !HasFATSignature(fat)) {
    return false;
  }
  const int64_t total = boot.TotalSectors();
  const int64_t available = deviceSectors - start;
  record.startSector = start;
  record.sectorCount = total <= 0 || total > available ? available : total;
  record.fileSystemType = boot.GetFATType();
  record.partitionDevice =
      std::make_unique<CPartitionDevice>(device_, start, total > 0 ? total : record.sectorCount);
  record.volumeLabel.clear();
  if (auto label = ReadFATVolumeLabel(*device_, start, boot)) {
    record.volumeLabel = label->substr(0, LOST_PARTITION_LABEL_MAX);
  }
  record.bootSectorAt = bootAt;
  return true;
}

}  // namespace velmora
