// The NTFS member of the whole-device scan. It looks at every sector once and collects NTFS
// evidence: boot sectors, file records (in runs, re-read when a tree is built), MFT pieces,
// folder index buffers and the folder records that own them, and the content of $LogFile,
// $AttrDef and $UpCase. After the pass it turns the evidence into candidate volumes with
// points, prunes weak ones, and later builds the tree of a picked candidate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "scan/chunk_view.h"
#include "scan/file_evidence_list.h"
#include "scan/file_system_search_controller.h"
#include "scanners/ntfs/mft_piece_tracker.h"
#include "scanners/ntfs/ntfs_candidate_set.h"
#include "scanners/ntfs/ntfs_metafile_collector.h"
#include "scanners/ntfs/ntfs_scan_tree_build.h"

namespace velmora {

class ScanContext;

// Caps that keep the scan's memory bounded on a large device.
inline constexpr size_t NTFS_INDEX_EVIDENCE_LIMIT = 500000;
inline constexpr size_t NTFS_RECORD_RUN_LIMIT = 8000000;  // 16 bytes each
inline constexpr size_t NTFS_CANDIDATE_KEEP = 1000;
inline constexpr size_t NTFS_CANDIDATE_CROWD = 49;

class CNTFSSearchController : public IFileSystemSearchController {
 public:
  // `context` outlives the controller: its options steer the search and the tree builds.
  explicit CNTFSSearchController(ScanContext& context);
  ~CNTFSSearchController() override;

  void SetDevice(IStorageDev* device) override;
  // Chunks of any size are searched alike: the sectors a chunk ends with wait for the next.
  void SetChunkSize(int32_t /*sectors*/) override {}
  void BeginSearch() override;
  void EndSearch() override;
  bool SearchChunk(uint64_t firstSector, uint64_t sectorCount, SearchStatistics* stats) override;
  void GetFoundPartitions(SearchedPartitionList& list) override;
  void SetResultSink(CRawResultSet* sink) override { sink_ = sink; }
  int32_t GetSearchKind() override { return SEARCH_KIND_NTFS; }
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device, int32_t ordinal,
                                const std::vector<int32_t>* includeTypes,
                                const std::vector<int32_t>* excludeTypes,
                                IDIRBuildCallback* progress) override;
  bool HandlesFileSystem(int32_t fileSystemType) override { return fileSystemType == 3; }
  // The saved-scan state (fat/ntfs/exfat _session_state.cpp).
  void SaveBuildState(SessionWriter& out) const override;
  bool LoadBuildState(SessionReader& in) override;

  // What the scan kept for the tree builds (for tests and benchmarks).
  const std::vector<NtfsRecordRun>& RecordRuns() const { return recordRuns_; }
  const MftPieceTracker& Pieces() const { return pieces_; }

 private:
  ScanContext& context_;
  struct FolderIndex {
    std::vector<DataRun> runs;
    int32_t sectorsPerCluster = 0;
  };
  struct IndexBufferSeen {
    int64_t sector = 0;
    uint64_t vcn = 0;
  };
  struct ChunkCounts {
    uint64_t bootRecords = 0;
    uint64_t fileRecords = 0;
  };

  void ExamineSector(int64_t sector, std::span<const uint8_t> visible, ChunkCounts& counts);
  void ExamineIndexBuffer(int64_t sector, std::span<const uint8_t> visible);
  bool ExamineRecord(int64_t sector, std::span<const uint8_t> visible);
  void NoteFolderIndex(std::span<const uint8_t> record);
  void NoteMetafileRecord(std::span<const uint8_t> record, int64_t sector, NtfsMetafileCollector& collector);
  void NoteOrdinaryRecord(std::span<const uint8_t> record, int64_t sector);
  void AddToRecordRuns(int64_t sector);
  void MakeIndexCandidate(int64_t sector, uint64_t vcn, const FolderIndex& folder);
  void NoteMetafileContent(int64_t sector, std::span<const uint8_t> visible);

  void MakePieceCandidates();
  void MakeLogFileCandidates();
  void LocateMft(CSearchedNTFSPartitionInfo& candidate);
  void CountMetafiles(CSearchedNTFSPartitionInfo& candidate);
  void ScoreAndPrune();
  void FreeScanState();

  IStorageDev* device_ = nullptr;
  int64_t deviceSectors_ = 0;
  CRawResultSet* sink_ = nullptr;
  bool useBootSectors_ = true;

  ChunkView view_;
  std::vector<uint8_t> buffer_;  // the held-back sectors of the last chunk, then the chunk's first ones
  std::vector<uint8_t> carry_;
  int64_t carryStart_ = 0;
  int64_t expectedNext_ = 0;

  NtfsCandidateSet candidates_;
  std::map<int64_t, std::vector<FolderIndex>> folderIndexes_;
  std::map<int64_t, std::vector<IndexBufferSeen>> indexBuffers_;
  size_t folderIndexCount_ = 0;
  size_t indexBufferCount_ = 0;
  MftPieceTracker pieces_;
  std::vector<NtfsRecordRun> recordRuns_;
  std::unique_ptr<NtfsMetafileCollector> logFile_;
  std::unique_ptr<NtfsMetafileCollector> attrDef_;
  std::unique_ptr<NtfsMetafileCollector> upCase_;
  std::vector<int64_t> restartPages_;
  std::unique_ptr<FileEvidenceList> evidence_;
  SearchedPartitionList found_;
};

}  // namespace velmora
