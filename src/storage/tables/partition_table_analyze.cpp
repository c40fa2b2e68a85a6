#include "storage/tables/partition_table_analyze.h"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

#include "storage/devices/byte_reader.h"
#include "storage/tables/bitlocker_probe.h"
#include "storage/tables/gpt_types.h"
#include "storage/tables/mbr_sector.h"

namespace velmora {
namespace {

// GPT entries: 128 entries of 128 bytes from LBA 2.
constexpr int64_t kGptEntriesSector = 2;
constexpr int64_t kGptEntriesSectors = 32;
constexpr size_t kGptEntrySize = 128;
constexpr size_t kGptEntryCount = 128;
constexpr size_t kGptFirstLbaOffset = 32;
constexpr size_t kGptLastLbaOffset = 40;

bool RecordStartsAt(const PartitionRecordList& records, int64_t start) {
  return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r->startSector == start; });
}

std::u16string BoundedLabel(const std::u16string& label) { return label.substr(0, PARTITION_LABEL_MAX); }

}  // namespace

CPartitionTableAnalyze::CPartitionTableAnalyze() { steps_.push_back(MakeBitLockerProbeStep()); }

CPartitionTableAnalyze::CPartitionTableAnalyze(std::vector<FileSystemProbeStep> steps)
    : steps_(std::move(steps)) {}

CPartitionTableAnalyze::~CPartitionTableAnalyze() = default;

int CPartitionTableAnalyze::AnalyzeDisk(IStorageDev* disk, PartitionRecordList& records) {
  if (disk == nullptr) return static_cast<int>(records.size());
  std::array<uint8_t, SECTOR_SIZE> sector{};
  const bool readable = disk->ReadSectors(sector.data(), 0, 1);
  if (readable && MbrSector(sector).HasDynamicEntry()) return 0;
  if (readable && MbrSector(sector).IsProtectiveGpt()) {
    ReadGPTPartitions(*disk, records);
  } else {
    ProbeWholeDisk(*disk, records);
    ReadMBRPartitions(*disk, records);
  }
  return static_cast<int>(records.size());
}

bool CPartitionTableAnalyze::ProbeFileSystem(FileSystemProbe& probe, IStorageDev* device, int64_t start) {
  if (device == nullptr || start < 0) return false;
  for (const FileSystemProbeStep& step : steps_) {
    FileSystemProbe found;
    if (step.probe && step.probe(*device, start, found)) {
      found.volumeLabel = found.volumeLabel.substr(0, PROBE_LABEL_MAX);
      probe = std::move(found);
      return true;
    }
  }
  return false;
}

void CPartitionTableAnalyze::ProbeWholeDisk(IStorageDev& disk, PartitionRecordList& records) {
  FileSystemProbe probe;
  if (!ProbeFileSystem(probe, &disk, 0)) return;
  const int64_t diskSectors = disk.GetSectorCount();
  if (diskSectors <= 0) return;
  // A boot sector that claims more sectors than the image holds: the image was cut short.
  const int64_t count = probe.totalSectors > 0 ? probe.totalSectors : diskSectors;
  auto record = std::make_unique<PartitionRecord>();
  record->startSector = 0;
  record->sectorCount = count;
  record->missingSectors = count > diskSectors ? count - diskSectors : 0;
  record->fileSystemType = probe.fileSystemType;
  record->volumeLabel = BoundedLabel(probe.volumeLabel);
  record->device = std::make_unique<CPartitionDevice>(&disk, 0, std::min(count, diskSectors));
  records.push_back(std::move(record));
}

void CPartitionTableAnalyze::ReadMBRPartitions(IStorageDev& disk, PartitionRecordList& records) {
  std::array<uint8_t, SECTOR_SIZE> sector{};
  if (!disk.ReadSectors(sector.data(), 0, 1)) return;
  const MbrSector mbr(sector);
  if (!mbr.IsValidTable()) return;
  for (int i = 0; i < MBR_ENTRY_COUNT; ++i) {
    const MbrEntry e = mbr.Entry(i);
    if (e.IsEmpty() || e.typeByte == MBR_TYPE_DYNAMIC) continue;
    if (e.IsExtended()) {
      ReadEBRChain(disk, e.startSector, e.startSector, records);
    } else {
      AddPartition(disk, e.startSector, e.sectorCount, records);
    }
  }
}

// Logical partitions start relative to their own EBR; the next EBR of the chain starts
// relative to the extended partition's first sector. A damaged chain can point back to an EBR
// already read, so the EBRs visited are remembered, and the chain is bounded in length.
void CPartitionTableAnalyze::ReadEBRChain(IStorageDev& disk, int64_t extendedBase, int64_t firstEbr,
                                          PartitionRecordList& records) {
  std::set<int64_t> visited;
  std::deque<int64_t> pending{firstEbr};
  while (!pending.empty() && static_cast<int>(visited.size()) < MAX_EBR_CHAIN) {
    const int64_t ebrSector = pending.front();
    pending.pop_front();
    if (!visited.insert(ebrSector).second) continue;
    std::array<uint8_t, SECTOR_SIZE> sector{};
    if (!disk.ReadSectors(sector.data(), ebrSector, 1)) continue;
    const MbrSector ebr(sector);
    if (!ebr.IsValidTable()) continue;
    for (int i = 0; i < MBR_ENTRY_COUNT; ++i) {
      const MbrEntry e = ebr.Entry(i);
      if (e.IsEmpty()) continue;
      // An entry that points at a partition already listed ends this EBR.
      if (RecordStartsAt(records, ebrSector + e.startSector)) break;
      if (e.typeByte == MBR_TYPE_DYNAMIC) continue;
      if (e.IsExtended()) {
        pending.push_back(extendedBase + e.startSector);
      } else {
        AddPartition(disk, ebrSector + e.startSector, e.sectorCount, records);
      }
    }
  }
}

void CPartitionTableAnalyze::ReadGPTPartitions(IStorageDev& disk, PartitionRecordList& records) {
  std::vector<uint8_t> entries(static_cast<size_t>(kGptEntriesSectors * SECTOR_SIZE));
  if (!disk.ReadSectors(entries.data(), kGptEntriesSector, kGptEntriesSectors)) return;
  const int64_t diskSectors = disk.GetSectorCount();
  for (size_t i = 0; i < kGptEntryCount; ++i) {
    const std::optional<ByteSpan> entry = SubSpan(entries, i * kGptEntrySize, kGptEntrySize);
    if (!entry) break;
    const std::optional<std::string> type = FormatGPTGuid(*entry, 0);
    if (!type || !IsKnownGPTType(*type)) continue;
    const uint64_t first = ReadLE64(*entry, kGptFirstLbaOffset).value_or(0);
    const uint64_t last = ReadLE64(*entry, kGptLastLbaOffset).value_or(0);
    // Both LBAs come from disk: a start beyond the disk is no partition of this disk, and a
    // last LBA below the first gives a count of 0 (AddPartition then reaches to the end).
    if (first >= static_cast<uint64_t>(std::max<int64_t>(diskSectors, 0))) continue;
    const uint64_t span = last >= first ? last - first + 1 : 0;
    const int64_t count = static_cast<int64_t>(std::min<uint64_t>(span, static_cast<uint64_t>(INT64_MAX)));
    AddPartition(disk, static_cast<int64_t>(first), count, records);
  }
}

void CPartitionTableAnalyze::AddPartition(IStorageDev& disk, int64_t start, int64_t count,
                                          PartitionRecordList& records) {
  const int64_t diskSectors = disk.GetSectorCount();
  if (start < 0 || start >= diskSectors) return;
  const int64_t available = diskSectors - start;
  if (count <= 0) count = available;
  auto record = std::make_unique<PartitionRecord>();
  FileSystemProbe probe;
  const bool probed = ProbeFileSystem(probe, &disk, start);
  if (probed && probe.totalSectors > 0 && (probe.totalSectors < available || probe.totalSectors <= count)) {
    // The file system's own size replaces the entry's when it ends inside the disk or inside
    // the entry: a table entry is often rounded, the boot sector tells what the volume really
    // spans. When both the entry and the boot sector reach past the end of the disk, the
    // source was cut short (a copy that stopped part way): the volume keeps its size, and
    // what exists of it can still be read.
    count = probe.totalSectors;
  } else {
    // Nothing but the entry claims the sectors past the end: they are no part of this disk.
    count = std::min(count, available);
  }
  if (probed) {
    record->fileSystemType = probe.fileSystemType;
    record->volumeLabel = BoundedLabel(probe.volumeLabel);
  }
  if (count <= 0) return;
  record->startSector = start;
  record->sectorCount = count;
  record->missingSectors = count > available ? count - available : 0;
  record->device = std::make_unique<CPartitionDevice>(&disk, start, std::min(count, available));
  records.push_back(std::move(record));
}

}  // namespace velmora
