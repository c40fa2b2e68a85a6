#include "scanners/ntfs/ntfs_metafile_collector.h"

#include <algorithm>
#include <cstring>

#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

constexpr size_t kLogPageBytes = 4096;
constexpr size_t kClientNameOffset = 144;

}  // namespace

NtfsMetafileCollector::NtfsMetafileCollector(int64_t recordOffset, int64_t sectorsPerNote)
    : recordOffset_(recordOffset), sectorsPerNote_(sectorsPerNote) {}

void NtfsMetafileCollector::AddRecord(MetafileRecord record) {
  if (records_.size() < METAFILE_COLLECTOR_LIMIT) records_.push_back(std::move(record));
}

void NtfsMetafileCollector::NoteContent(int64_t sector) {
  if (notes_.size() < METAFILE_COLLECTOR_LIMIT && (notes_.empty() || notes_.back() < sector))
    notes_.push_back(sector);
}

const MetafileRecord* NtfsMetafileCollector::RecordOf(int64_t start, int64_t sectorCount,
                                                      int64_t mftStart) const {
  for (const MetafileRecord& record : records_) {
    if (mftStart >= 0) {
      if (record.sector == mftStart + recordOffset_) return &record;
    } else if (record.sector >= start && record.sector - start < sectorCount) {
      return &record;
    }
  }
  return nullptr;
}

uint64_t NtfsMetafileCollector::NotesIn(int64_t first, int64_t end) const {
  const auto from = std::lower_bound(notes_.begin(), notes_.end(), first);
  const auto to = std::lower_bound(from, notes_.end(), end);
  return static_cast<uint64_t>(to - from);
}

MetafileCount NtfsMetafileCollector::Count(int64_t start, int64_t sectorCount, int32_t sectorsPerCluster,
                                           int64_t mftStart) const {
  MetafileCount count;
  const MetafileRecord* record = RecordOf(start, sectorCount, mftStart);
  if (record == nullptr || sectorsPerCluster <= 0) return count;
  count.recordSector = record->sector;
  for (const DataRun& run : record->runs) {
    if (run.IsSparse() || run.startCluster < 0 || run.clusterCount <= 0) continue;
    const auto offset = CheckedMul(run.startCluster, int64_t{sectorsPerCluster});
    const auto sectors = CheckedMul(run.clusterCount, int64_t{sectorsPerCluster});
    const auto first = offset ? CheckedAdd(*offset, start) : std::nullopt;
    const auto end = first && sectors ? CheckedAdd(*first, *sectors) : std::nullopt;
    if (!end) continue;
    count.sectorsSeen += NotesIn(*first, *end) * static_cast<uint64_t>(sectorsPerNote_);
  }
  return count;
}

bool IsLogFileRestartPage(std::span<const uint8_t> bytes) {
  if (bytes.size() < kLogPageBytes || std::memcmp(bytes.data(), "RSTR", 4) != 0) return false;
  static constexpr uint8_t kNtfs[] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
  if (std::memcmp(bytes.data() + kClientNameOffset, kNtfs, sizeof kNtfs) != 0) return false;
  const auto sequence = ReadLE16(bytes, 30);
  if (!sequence) return false;
  for (size_t sector = 0; sector < kLogPageBytes / 512; ++sector) {
    if (ReadLE16(bytes, sector * 512 + 510) != sequence) return false;
  }
  return true;
}

bool IsLogFilePageStart(std::span<const uint8_t> sector) {
  return sector.size() >= 4 &&
         (std::memcmp(sector.data(), "RSTR", 4) == 0 || std::memcmp(sector.data(), "RCRD", 4) == 0);
}

}  // namespace velmora
