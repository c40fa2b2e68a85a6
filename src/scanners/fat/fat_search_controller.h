// The FAT member of the whole-device scan. Every sector is looked at once, in the order the
// scan delivers them, for three kinds of FAT evidence: boot sectors (candidates with a known
// geometry), the first sector of a FAT (confirms a boot-sector candidate) and directory
// sectors (confirm a candidate, or make one up when the boot sector is gone: a
// subdirectory's "." cluster and the sector it stands in fix the data area for each
// cluster size). After the scan the candidates are rated; a chosen one's tree is built from
// the directory sectors the scan recorded (BuildTreeFromSearch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scan/chunk_view.h"
#include "scan/file_evidence_list.h"
#include "scan/file_system_search_controller.h"
#include "scanners/fat/fat_directory_entry.h"
#include "scanners/fat/fat_search_evidence.h"
#include "scanners/fat/fat_searched_partition_info.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class FATBootSector;
class ScanContext;

// How much a scan may collect. A damaged or hostile device can make any sector look like
// evidence; past these limits further evidence of that kind is ignored.
struct FATSearchLimits {
  size_t candidates = 65536;
  size_t evidence = size_t{1} << 21;  // 48 MiB of file evidence
  size_t labels = 4096;
  size_t directorySectors = FATDirectorySectorMap::kDefaultLimit;
};

class CFATSearchController : public IFileSystemSearchController {
 public:
  // `context` outlives the controller: its options steer the search and the tree builds.
  explicit CFATSearchController(ScanContext& context, FATSearchLimits limits = {});
  ~CFATSearchController() override;
  CFATSearchController(const CFATSearchController&) = delete;
  CFATSearchController& operator=(const CFATSearchController&) = delete;

  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetChunkSize(int32_t sectors) override { chunkSize_ = sectors; }
  void SetResultSink(CRawResultSet* sink) override { sink_ = sink; }
  // Takes a snapshot of the scan options the search follows.
  void BeginSearch() override;
  // Gives candidates the volume labels found in their root directories.
  void EndSearch() override;
  bool SearchChunk(uint64_t firstSector, uint64_t sectorCount, SearchStatistics* stats) override;
  // Drops the candidates without evidence, sets their points, confirms them with the carved
  // files and hands them over. The directory sectors stay for the tree builds.
  void GetFoundPartitions(SearchedPartitionList& list) override;
  int32_t GetSearchKind() override { return SEARCH_KIND_FAT; }
  // The tree of a FAT candidate of this scan, built on a worker thread; null for another
  // kind of record, when the build is cancelled or the worker cannot start.
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device, int32_t ordinal,
                                const std::vector<int32_t>* includeTypes,
                                const std::vector<int32_t>* excludeTypes,
                                IDIRBuildCallback* progress) override;
  bool HandlesFileSystem(int32_t fileSystemType) override {
    return fileSystemType >= 0 && fileSystemType <= 2;
  }
  // The saved-scan state (fat/ntfs/exfat _session_state.cpp).
  void SaveBuildState(SessionWriter& out) const override;
  bool LoadBuildState(SessionReader& in) override;

  // One sector of the device (at least 512 bytes of `sector`), as SearchChunk examines it.
  void SearchSector(ByteSpan sector, int64_t sectorNumber, SearchStatistics* stats);

  // The state the scan has built, for inspection.
  const FATDirectorySectorMap& DirectorySectors() const { return directorySectors_; }
  const FileEvidenceList& Evidence() const { return evidence_; }
  std::vector<const CFATSearchedPartitionInfo*> Candidates() const;
  size_t PendingFATStarts() const { return fatStarts_.size(); }
  const std::map<int64_t, std::u16string>& Labels() const { return labels_; }

 private:
  int64_t DeviceSectors() const;
  bool MakeCandidatesFromBoot(const FATBootSector& boot, int64_t sector);
  CFATSearchedPartitionInfo* AddCandidate(std::unique_ptr<CFATSearchedPartitionInfo> candidate);
  void RegisterFATStarts(CFATSearchedPartitionInfo* candidate);
  CFATSearchedPartitionInfo* FindCandidate(uint64_t firstDataSector, uint8_t sectorsPerCluster);
  void MarkFATStarts(int64_t sector);
  void InferGeometry(int64_t sector, uint32_t dotCluster);
  void CollectEntries(ByteSpan sector, int64_t sectorNumber);
  void ApplyLabel(CFATSearchedPartitionInfo& candidate) const;

  ScanContext& context_;
  FATSearchLimits limits_;
  int32_t chunkSize_ = 0;
  IStorageDev* device_ = nullptr;  // not owned
  CRawResultSet* sink_ = nullptr;  // not owned
  // Ordered by first data sector; several candidates may share one.
  std::multimap<uint64_t, std::unique_ptr<CFATSearchedPartitionInfo>> candidates_;
  // The first sectors of the two FATs of each boot-sector candidate, pruned at every FAT
  // signature so that it stays small on large devices.
  std::multimap<int64_t, CFATSearchedPartitionInfo*> fatStarts_;
  FATDirectorySectorMap directorySectors_;
  FileEvidenceList evidence_;
  std::map<int64_t, std::u16string> labels_;
  ChunkView chunk_;
  // Scan option snapshot.
  bool useBootSectors_ = true;
  bool useFirstFAT_ = true;
  bool useSecondFAT_ = true;
  FATEntryChecks strictChecks_;
  FATEntryChecks lenientChecks_;
};

}  // namespace velmora
