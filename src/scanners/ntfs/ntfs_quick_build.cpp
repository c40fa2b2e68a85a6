#include "scanners/ntfs/ntfs_quick_build.h"

#include <algorithm>
#include <array>
#include <vector>

#include "filetree/file_system_node.h"
#include "scan/dir_build_callback.h"
#include "scan/scan_string_table.h"
#include "scanners/ntfs/mft_extents.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_record_reading.h"
#include "scanners/ntfs/ntfs_tree_rebuild.h"
#include "scanners/ntfs/ntfs_volume_label.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

// The bulk read moves 128 sectors (64 KiB) at a time.
constexpr int64_t kBatchSectors = 128;

std::wstring StepText(IDIRBuildCallback* progress, int32_t id) {
  std::wstring text(LoadDefaultText(id));
  if (progress) progress->LoadText(&text, id);
  return text;
}

// Reads the MFT's runs batch by batch and turns each record into NtfsRecordInfo. Records may
// straddle run boundaries: the batch is filled sector by sector across runs, and each
// buffered sector remembers where it came from.
class MftBulkReader {
 public:
  MftBulkReader(IStorageDev& device, const NtfsRecordSource& source, IDIRBuildCallback* progress)
      : device_(device),
        source_(source),
        progress_(progress),
        recordSectors_(source.layout.recordSize / 512) {}

  // False when the user stopped.
  bool Read(NtfsRecordList& out) {
    const int64_t spc = source_.layout.sectorsPerCluster;
    for (const DataRun& run : source_.layout.runs->GetRuns()) {
      int64_t next = source_.layout.partitionStart + run.startCluster * spc;
      int64_t left = run.clusterCount * spc;
      while (left > 0) {
        const int64_t take = std::min(left, kBatchSectors - filled_);
        Fill(run.IsSparse() ? -1 : next, take);
        next += take;
        left -= take;
        if (filled_ == kBatchSectors && !Flush(out)) return false;
      }
    }
    return Flush(out);
  }

 private:
  void Fill(int64_t first, int64_t count) {
    uint8_t* at = buffer_.data() + filled_ * 512;
    // A batch the device cannot give yields no records rather than stale bytes.
    if (first < 0 || !device_.ReadSectors(at, first, count)) std::fill(at, at + count * 512, 0);
    for (int64_t i = 0; i < count; ++i)
      sectorOf_[static_cast<size_t>(filled_ + i)] = first < 0 ? -1 : first + i;
    filled_ += count;
  }

  bool Flush(NtfsRecordList& out) {
    for (int64_t at = 0; at + recordSectors_ <= filled_; at += recordSectors_) {
      const int64_t sector = sectorOf_[static_cast<size_t>(at)];
      const int64_t number = (sectorsDone_ + at) / recordSectors_;
      std::span<uint8_t> record(buffer_.data() + at * 512, static_cast<size_t>(recordSectors_ * 512));
      if (sector < 0) continue;
      ReadRecordInfos(record, static_cast<uint64_t>(sector), number, source_, out);
    }
    sectorsDone_ += filled_;
    filled_ = 0;
    if (progress_ == nullptr) return true;
    progress_->SetPosition(static_cast<int32_t>(sectorsDone_ / kBatchSectors));
    return progress_->Poll() != -1;
  }

  IStorageDev& device_;
  const NtfsRecordSource& source_;
  IDIRBuildCallback* progress_;
  int64_t recordSectors_;
  std::array<uint8_t, kBatchSectors * 512> buffer_{};
  std::array<int64_t, kBatchSectors> sectorOf_{};
  int64_t filled_ = 0;
  int64_t sectorsDone_ = 0;
};

}  // namespace

CFileNode* BuildFromPartition(const NtfsPartitionLocation& partition, IStorageDev* device,
                              IDIRBuildCallback* progress) {
  if (device == nullptr || partition.startSector < 0) return nullptr;
  std::vector<uint8_t> boot(512);
  if (!device->ReadSectors(boot.data(), partition.startSector, 1) || !IsNtfsBootSector(boot)) return nullptr;
  const NtfsBootSector bootSector(boot);
  const int32_t spc = bootSector.SectorsPerCluster().value_or(0);
  const int32_t recordSize = bootSector.RecordSize();
  // Records are cut out of 128-sector batches, so a record size must divide the batch.
  if (spc <= 0 || recordSize < 1024 || (kBatchSectors * 512) % recordSize != 0) return nullptr;
  CNoneResidentNTFSDataRunList mftRuns;
  if (!ReadMftExtents(*device, partition.startSector, boot, mftRuns)) return nullptr;

  NtfsRecordSource source;
  source.device = device;
  source.layout = {partition.startSector, spc, recordSize, &mftRuns};
  source.clusterLimit = static_cast<int64_t>(bootSector.TotalSectors().value_or(0) & 0xFFFFFFFF) / spc;
  std::u16string label;
  if (const auto mftSector = MftRecordSector(source.layout, 0))
    ReadVolumeLabel(*device, *mftSector, label, recordSize);

  const int64_t mftSectors = mftRuns.TotalClusters() * spc;
  if (progress)
    progress->BeginStep(StepText(progress, TEXT_READING_NTFS_META).c_str(),
                        static_cast<int32_t>(mftSectors / kBatchSectors));
  NtfsRecordList records;
  MftBulkReader reader(*device, source, progress);
  if (!reader.Read(records)) return nullptr;

  if (progress)
    progress->BeginStep(StepText(progress, TEXT_BUILDING_NTFS_TREE).c_str(),
                        static_cast<int32_t>(records.size()));
  CFileNode builder;
  NtfsTreeRebuild rebuild(progress, &source.layout);
  rebuild.Rebuild(records, &builder);
  OwnedNode<CFileSystemNode> root =
      MakeNtfsVolumeRoot(0, static_cast<uint64_t>(partition.startSector), spc, label);
  MoveChildren(&builder, root.get());
  if (root->firstChild == nullptr) return nullptr;
  return root.release();
}

}  // namespace velmora
