/*
 * Rereads the record runs that fall inside one volume and turns them into its file tree. Records
 * are first sorted by the MFT piece whose runs cover their sector, with the rest kept as loose
 * ones; after that each piece is rebuilt in turn, then the loose records, all below one root.
 * Carved files come last, because the map of used clusters is drawn from the finished tree. A stop
 * while reading gives no tree, whereas a stop while placing keeps what was placed but adds no
 * carved files.
 */
#include "scanners/ntfs/ntfs_scan_tree_build.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>

#include "filetree/file_system_node.h"
#include "raw/cluster_use_bit_map.h"
#include "raw/raw_tree_builder.h"
#include "scan/dir_build_callback.h"
#include "scan/raw_file_info.h"
#include "scan/scan_string_table.h"
#include "scanners/ntfs/ntfs_data_run_lists.h"
#include "scanners/ntfs/ntfs_record_reading.h"
#include "scanners/ntfs/ntfs_tree_rebuild.h"
#include "scanners/ntfs/ntfs_volume_label.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

// A batch is a whole number of records, 64 of 2 sectors each, so no record is split between two
// reads.
constexpr int64_t kBatchSectors = 128;
constexpr int64_t kRecordSectors = 2;
constexpr int32_t kRecordSize = 1024;

// The default text is loaded first, so there is a usable caption without a callback; a callback
// may replace it.
std::wstring StepText(IDIRBuildCallback* progress, int32_t id) {
  std::wstring text(LoadDefaultText(id));
  if (progress) progress->LoadText(&text, id);
  return text;
}

// The records of one MFT piece, with the piece's runs as an extent list for the rebuild.
struct PieceBuilder {
  // Borrowed from the caller's input, so it has to outlive the build.
  const MftPiece* piece = nullptr;
  CNoneResidentNTFSDataRunList runs;
  // Its run pointer refers to the list beside it. The builder therefore stays at one address,
  // behind a unique_ptr, even when the vector of builders grows.
  MftLayout layout;
  NtfsRecordList records;
};

// Holds the state of a single build. Run goes through the steps once, in order: builders, records,
// tree, carved files.
class ScanTreeBuild {
 public:
  explicit ScanTreeBuild(const NtfsScanBuildInput& input)
      : in_(input),
        start_(static_cast<int64_t>(input.candidate->foundStartSector)),
        end_(start_ + static_cast<int64_t>(input.candidate->sectorCount)),
        spc_(input.candidate->sectorsPerCluster) {}

  CFileNode* Run() {
    if (in_.device == nullptr || spc_ <= 0 || in_.runs == nullptr) return nullptr;
    MakeBuilders();
    if (!ReadRecords()) return nullptr;
    OwnedNode<CFileSystemNode> root =
        MakeNtfsVolumeRoot(in_.ordinal, static_cast<uint64_t>(start_), spc_, Label());
    // A stop during placement keeps what was placed; the flow decides what to do with it.
    if (Rebuild(root.get())) AddCarvedFiles(root.get());
    return FinishRoot(std::move(root));
  }

 private:
  void MakeBuilders() {
    const bool usePieces = in_.candidate->useMftPieces != 0;
    // Without builders, HolderOf finds no owner for any record, and everything that is not dropped
    // goes to the loose list.
    if (!usePieces) return;
    for (const MftPiece* piece : in_.pieces) {
      if (!piece->RunsInside(start_, end_ - start_)) continue;
      auto builder = std::make_unique<PieceBuilder>();
      builder->piece = piece;
      for (const DataRun& run : piece->mftRuns) builder->runs.AddRun(run);
      builder->layout = {start_, spc_, kRecordSize, &builder->runs};
      builders_.push_back(std::move(builder));
    }
  }

  // The builder whose MFT holds the sector, and the record's number in that MFT.
  std::pair<PieceBuilder*, int64_t> HolderOf(int64_t sector) {
    // Walks the runs in file order and adds up their lengths. With the volume at sector 1000, 8
    // sectors per cluster and runs of 4 clusters at 10 and at 100, sector 1806 is 6 sectors into
    // the second run: (32 + 6) / 2 gives record 19.
    for (auto& builder : builders_) {
      int64_t vcnSectors = 0;
      for (const DataRun& run : builder->piece->mftRuns) {
        const int64_t length = run.clusterCount * spc_;
        const int64_t first = start_ + run.startCluster * spc_;
        if (!run.IsSparse() && sector >= first && sector < first + length) {
          return {builder.get(), (vcnSectors + sector - first) / kRecordSectors};
        }
        // Sparse runs hold no sector but still take up record numbers, so their length counts too.
        vcnSectors += length;
      }
    }
    return {nullptr, -1};
  }

  int64_t CountRecords() const {
    int64_t count = 0;
    for (const NtfsRecordRun& run : *in_.runs) {
      const auto [first, end] = Clip(run);
      if (end > first) count += (end - first) / kRecordSectors;
    }
    return count;
  }

  // Cuts a run to the volume. A run wholly outside comes back with its end at or before its start,
  // which both callers treat as empty.
  std::pair<int64_t, int64_t> Clip(const NtfsRecordRun& run) const {
    const int64_t first = std::max(run.sector, start_);
    const int64_t end = std::min(run.sector + run.count * kRecordSectors, end_);
    // Keep the record grid of the run when the volume starts inside it.
    const int64_t aligned = first + (first - run.sector) % kRecordSectors;
    // With a run from sector 101 and a volume from 104, the first sector becomes 105, because the
    // run's records begin at 101, 103 and 105.
    return {aligned, end};
  }

  bool ReadRecords() {
    const int64_t total = CountRecords();
    if (in_.progress)
      in_.progress->BeginStep(StepText(in_.progress, TEXT_GET_NTFS_FILE_PROPERTIES).c_str(),
                              static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
    for (const NtfsRecordRun& run : *in_.runs) {
      auto [first, end] = Clip(run);
      while (first + kRecordSectors <= end) {
        // The division rounds down to whole records: of 131 sectors left, 128 are read, then 2,
        // and the odd last one ends the loop.
        const int64_t count = std::min(kBatchSectors, (end - first) / kRecordSectors * kRecordSectors);
        ReadBatch(first, count);
        first += count;
        // A result of -1 is the user's stop; the records read so far are then given up.
        if (in_.progress && in_.progress->Advance(1) == -1) return false;
      }
    }
    return true;
  }

  void ReadBatch(int64_t first, int64_t count) {
    // An unreadable batch is skipped as a whole and the scan of the run goes on.
    if (!in_.device->ReadSectors(batch_.data(), first, count)) return;
    for (int64_t at = 0; at + kRecordSectors <= count; at += kRecordSectors) {
      const int64_t sector = first + at;
      auto [holder, number] = HolderOf(sector);
      // A record outside the pieces has number -1, so its header's own number is used later,
      // unless the candidate asks for such records to be dropped.
      if (holder == nullptr && in_.candidate->dropRecordsOutsidePieces) continue;
      NtfsRecordSource source;
      source.device = in_.device;
      source.clusterLimit = static_cast<int64_t>(in_.candidate->clusterCount);
      source.layout = holder ? holder->layout : MftLayout{start_, spc_, kRecordSize, nullptr};
      // The record is prepared in place, inside the batch buffer, which the next read overwrites.
      std::span<uint8_t> bytes(batch_.data() + at * 512, kRecordSize);
      ReadRecordInfos(bytes, static_cast<uint64_t>(sector), number, source,
                      holder ? holder->records : loose_);
    }
  }

  std::u16string Label() const {
    std::u16string label;
    if (in_.candidate->mftStartSector >= 0)
      ReadVolumeLabel(*in_.device, in_.candidate->mftStartSector, label);
    return label;
  }

  bool Rebuild(CFileSystemNode* root) {
    size_t count = loose_.size();
    for (auto& builder : builders_) count += builder->records.size();
    if (in_.progress)
      in_.progress->BeginStep(StepText(in_.progress, TEXT_BUILDING_NTFS_TREE).c_str(),
                              static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)));
    for (auto& builder : builders_) {
      // A fresh staging node for each piece keeps its placement apart from the others, since the
      // same record number can occur in two pieces.
      CFileNode staging;
      NtfsTreeRebuild rebuild(in_.progress, &builder->layout);
      const bool finished = rebuild.Rebuild(builder->records, &staging);
      MoveChildren(&staging, root);
      // Tested only after the children have moved, so that a stop does not lose the nodes already
      // placed.
      if (!finished) return false;
    }
    CFileNode staging;
    NtfsTreeRebuild rebuild(in_.progress, nullptr);
    // Without any MFT piece the loose records are all there is: they are placed from the
    // root folder down like the records of a piece, rather than all declared lost.
    const bool finished =
        builders_.empty() ? rebuild.Rebuild(loose_, &staging) : rebuild.DisposeOrphans(loose_, &staging);
    MoveChildren(&staging, root);
    return finished;
  }

  void AddCarvedFiles(CFileSystemNode* root) {
    if (in_.rawResults == nullptr) return;
    const auto clusters = static_cast<int64_t>(in_.candidate->clusterCount);
    ClusterUseBits bits(clusters);
    auto map = BuildClusterUseMapFromTree(root, &bits, clusters);
    if (!map) return;
    // The record clusters are marked before the builder runs, since the tree's files account for
    // their data and not for the records that describe them.
    MarkRecordClusters(root, bits);
    auto iterator = in_.rawResults->MakeIterator();
    CRawTreeBuilder builder(in_.options);
    if (CFileSystemNode* raw = builder.Build(&iterator, map.get(), in_.progress, false))
      root->AppendChild(raw);
  }

  // A file's own record is in use too: carved files never start there.
  void MarkRecordClusters(CFileNode* root, ClusterUseBits& bits) const {
    // An explicit queue walks the tree level by level, so a very deep folder chain does not use up
    // the call stack.
    std::deque<CFileNode*> queue{root};
    while (!queue.empty()) {
      CFileNode* node = queue.front();
      queue.pop_front();
      for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
        queue.push_back(child);
      auto* props = dynamic_cast<CNTFSFileProperties*>(node->GetProperties());
      if (props == nullptr) continue;
      const auto sector = static_cast<int64_t>(props->GetRecordSector());
      if (sector < start_) continue;
      // With the volume at sector 1000 and 8 sectors per cluster, a record at sector 1017 lies in
      // cluster 17 / 8 = 2.
      const int64_t cluster = (sector - start_) / spc_;
      bits.Mark(cluster);
      // A 1024-byte record covers two clusters when a cluster is a single sector.
      if (spc_ == 1) bits.Mark(cluster + 1);
    }
  }

  // The volume's tree, or null (and nothing kept) when nothing was placed in it.
  static CFileNode* FinishRoot(OwnedNode<CFileSystemNode> root) {
    // Releasing hands the tree to the caller; an empty root is freed here.
    return root->firstChild != nullptr ? root.release() : nullptr;
  }

  // Only a reference is kept, so the input must live until Run returns.
  const NtfsScanBuildInput& in_;
  int64_t start_;
  int64_t end_;
  int32_t spc_;
  std::vector<std::unique_ptr<PieceBuilder>> builders_;
  NtfsRecordList loose_;
  std::array<uint8_t, kBatchSectors * 512> batch_{};
};

}  // namespace

CFileNode* BuildScannedNtfsTree(const NtfsScanBuildInput& input) {
  // This test has to come first, because the constructor already reads the candidate.
  if (input.candidate == nullptr) return nullptr;
  // The object carries the 64 KiB batch buffer, so it is made on the heap rather than on the
  // stack.
  auto build = std::make_unique<ScanTreeBuild>(input);
  return build->Run();
}

}  // namespace velmora
