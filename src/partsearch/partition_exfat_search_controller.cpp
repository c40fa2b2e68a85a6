#include "partsearch/partition_exfat_search_controller.h"

#include <algorithm>
#include <vector>

#include "partsearch/exfat_boot_region.h"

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
std::u16string ReadExFATLabel(IStorageDev& device, const ExFATBootFacts& facts, int64_t start) {
  if (facts.rootCluster < 2 || facts.rootCluster - 2 >= facts.clusterCount) return {};
  const int64_t sector =
      start + facts.clusterHeapOffset + int64_t{facts.rootCluster - 2} * facts.sectorsPerCluster;
  const int64_t count = std::min(facts.sectorsPerCluster, kLabelSectorsRead);
  if (sector > device.GetSectorCount() - count) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(count * SECTOR_SIZE));
  if (!device.ReadSectors(bytes.data(), sector, count)) return {};
  for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    if (bytes[at] == kEndOfDirectory) break;
    if (bytes[at] != kVolumeLabelEntry) continue;
    const size_t length = std::min<size_t>(bytes[at + 1], kLabelMaxCharacters);
    std::u16string label;
    for (size_t i = 0; i < length; ++i) {
      label.push_back(static_cast<char16_t>(*ReadLE16(bytes, at + 2 + 2 * i)));
    }
    return label;
  }
  return {};
}

}  // namespace

bool CPartitionExFATSearchController::CheckBootSector(const uint8_t* sector, int64_t sectorNumber,
                                                      LostPartitionRecord& record) {
  if (!device_ || !sector || !ExFATBootSectorShift(ByteSpan(sector, static_cast<size_t>(SECTOR_SIZE)))) {
    return false;
  }
  const auto facts = ReadExFATBootRegion(*device_, sectorNumber);
  if (!facts) return false;
  Fill(*facts, sectorNumber, sectorNumber, record);
  return true;
}

bool CPartitionExFATSearchController::CheckBackupForStart(int64_t s, LostPartitionRecord& record) {
  if (!device_ || s < 0) return false;
  std::vector<uint8_t> sector(static_cast<size_t>(SECTOR_SIZE));
  // The backup region starts 12 volume sectors in; the volume's sector size is not known
  // before its boot sector is read, so each size is tried at its own place.
  for (uint8_t shift = 9; shift <= 12; ++shift) {
    const int64_t at = s + (EXFAT_BOOT_REGION_SECTORS << (shift - 9));
    if (at >= device_->GetSectorCount() || !device_->ReadSectors(sector.data(), at, 1)) continue;
    if (ExFATBootSectorShift(sector) != shift) continue;
    if (const auto facts = ReadExFATBootRegion(*device_, at)) {
      Fill(*facts, s, at, record);
      return true;
    }
  }
  return false;
}

void CPartitionExFATSearchController::Fill(const ExFATBootFacts& facts, int64_t start, int64_t bootAt,
                                           LostPartitionRecord& record) {
  const int64_t available = device_->GetSectorCount() - start;
  record.startSector = start;
  record.sectorCount = facts.volumeSectors > available ? available : facts.volumeSectors;
  record.fileSystemType = FS_EXFAT;
  record.partitionDevice = std::make_unique<CPartitionDevice>(device_, start, facts.volumeSectors);
  record.volumeLabel = ReadExFATLabel(*device_, facts, start).substr(0, LOST_PARTITION_LABEL_MAX);
  record.bootSectorAt = bootAt;
}

}  // namespace velmora
