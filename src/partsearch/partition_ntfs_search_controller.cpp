#include "partsearch/partition_ntfs_search_controller.h"

#include <string_view>
#include <vector>

#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_record_facts.h"
#include "scanners/ntfs/ntfs_volume_label.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// Records 0 to 3 of every MFT, in this order.
constexpr std::u16string_view kSystemRecords[] = {u"$MFT", u"$MFTMirr", u"$LogFile", u"$Volume"};
constexpr int64_t kSystemRecordCount = 4;

// The volume's size from its boot sector, or 0 when the field is 0 or cannot be a sector
// count. The whole 64-bit field: its low half alone would misstate volumes above 2 TiB.
int64_t TotalSectors(ByteSpan boot) {
  const uint64_t total = NtfsBootSector(boot).TotalSectors().value_or(0);
  return total > static_cast<uint64_t>(INT64_MAX / 2) ? 0 : static_cast<int64_t>(total);
}

}  // namespace

bool CPartitionNTFSSearchController::CheckBootSector(const uint8_t* sector, int64_t sectorNumber,
                                                     LostPartitionRecord& record) {
  if (!device_ || !sector) return false;
  const ByteSpan boot(sector, static_cast<size_t>(SECTOR_SIZE));
  if (!IsNtfsBootSector(boot)) return false;
  const int64_t total = TotalSectors(boot);
  // The backup copy of a volume whose primary is still in place: the volume is the one at
  // the primary, and is tested there (the MFT places are relative to the volume's start).
  if (total > 0 && total <= sectorNumber && SameBootSectorAt(boot, sectorNumber - total)) {
    const int64_t primary = sectorNumber - total;
    return MftRecordsPass(boot, primary) && Fill(boot, primary, primary, record);
  }
  if (MftRecordsPass(boot, sectorNumber)) return Fill(boot, sectorNumber, sectorNumber, record);
  return RecogniseAsBackup(boot, sectorNumber, record);
}

bool CPartitionNTFSSearchController::CheckBackupBeforeSector(int64_t s, LostPartitionRecord& record) {
  if (!device_ || s <= 0 || s > deviceSectors_) return false;
  std::vector<uint8_t> sector(static_cast<size_t>(SECTOR_SIZE));
  if (!device_->ReadSectors(sector.data(), s - 1, 1) || !IsNtfsBootSector(sector)) return false;
  return RecogniseAsBackup(sector, s - 1, record);
}

bool CPartitionNTFSSearchController::RecogniseAsBackup(ByteSpan boot, int64_t at,
                                                       LostPartitionRecord& record) {
  const int64_t total = TotalSectors(boot);
  if (total <= 0 || total > at) return false;
  const int64_t start = at - total;
  if (!MftRecordsPass(boot, start)) return false;
  return Fill(boot, start, SameBootSectorAt(boot, start) ? start : at, record);
}

bool CPartitionNTFSSearchController::SameBootSectorAt(ByteSpan boot, int64_t p) {
  std::vector<uint8_t> other(static_cast<size_t>(SECTOR_SIZE));
  if (p < 0 || !device_->ReadSectors(other.data(), p, 1) || !HasNtfsOemName(other)) return false;
  const NtfsBootSector a(boot), b(other);
  return a.TotalSectors() == b.TotalSectors() && a.SerialNumber() == b.SerialNumber() &&
         a.MftCluster() == b.MftCluster();
}

bool CPartitionNTFSSearchController::MftRecordsPass(ByteSpan bootBytes, int64_t start) {
  const NtfsBootSector boot(bootBytes);
  const int32_t recordSize = boot.RecordSize();
  if (recordSize <= 0 || recordSize % SECTOR_SIZE != 0) return false;
  const int64_t total = TotalSectors(bootBytes);
  const int64_t recordSectors = recordSize / SECTOR_SIZE;
  const int64_t readSectors = kSystemRecordCount * recordSectors;
  std::vector<uint8_t> records(static_cast<size_t>(readSectors * SECTOR_SIZE));
  for (const auto cluster : {boot.MftCluster(), boot.MftMirrorCluster()}) {
    const auto offset = cluster ? boot.ClusterToSector(*cluster) : std::nullopt;
    // An MFT that would lie outside its own volume belongs to a damaged boot sector.
    if (!offset || (total > 0 && *offset >= total)) continue;
    const auto first = CheckedAdd(start, *offset);
    if (!first || *first > deviceSectors_ - readSectors) continue;
    if (!device_->ReadSectors(records.data(), *first, readSectors)) continue;
    bool pass = true;
    for (int64_t i = 0; i < kSystemRecordCount && pass; ++i) {
      std::span<uint8_t> record(records.data() + i * recordSize, static_cast<size_t>(recordSize));
      const auto name = PrepareFileRecord(record) ? RecordFileName(record) : std::nullopt;
      pass = name && *name == kSystemRecords[i];
    }
    if (pass) return true;
  }
  return false;
}

bool CPartitionNTFSSearchController::Fill(ByteSpan bootBytes, int64_t start, int64_t bootAt,
                                          LostPartitionRecord& record) {
  const NtfsBootSector boot(bootBytes);
  // The volume ends with its backup boot sector, which the boot sector's count leaves out.
  const int64_t total = TotalSectors(bootBytes);
  const int64_t extent = total > 0 ? total + 1 : 0;
  const int64_t available = deviceSectors_ - start;
  record.startSector = start;
  record.sectorCount = extent <= 0 || extent > available ? available : extent;
  record.fileSystemType = FS_NTFS;
  record.partitionDevice =
      std::make_unique<CPartitionDevice>(device_, start, extent > 0 ? extent : record.sectorCount);
  record.volumeLabel.clear();
  const auto mftOffset = boot.ClusterToSector(boot.MftCluster().value_or(0));
  const auto mftSector = mftOffset ? CheckedAdd(start, *mftOffset) : std::nullopt;
  std::u16string label;
  if (mftSector && ReadVolumeLabel(*device_, *mftSector, label, boot.RecordSize())) {
    record.volumeLabel = label.substr(0, LOST_PARTITION_LABEL_MAX);
  }
  record.bootSectorAt = bootAt;
  return true;
}

}  // namespace velmora
