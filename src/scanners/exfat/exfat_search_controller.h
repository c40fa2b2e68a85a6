// The exFAT member of the whole-device scan. While the device is read once it notes the
// sectors that may belong to an exFAT volume: boot sectors (main or backup region), the first
// sector of a root directory (its allocation-bitmap and up-case entries), the first sector of
// an up-case table, the first sector of an exFAT FAT, and sectors that open with an entry set
// whose checksum holds. After the pass it confirms volumes by their boot region and by
// mounting them; for root directories that no such volume holds it works the geometry out
// from the root's entries and the up-case table found on the device, so that a volume whose
// boot regions and partition table are gone is still found.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/chunk_view.h"
#include "scan/file_system_search_controller.h"
#include "scanners/exfat/exfat_searched_partition_info.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class ScanContext;

// Caps that keep the scan's memory bounded on a large or hostile device.
inline constexpr size_t EXFAT_EVIDENCE_LIMIT = 65536;

class CExFATSearchController : public IFileSystemSearchController {
 public:
  // `context` outlives the controller: its options steer the tree builds.
  explicit CExFATSearchController(ScanContext& context) : context_(context) {}
  ~CExFATSearchController() override = default;

  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetChunkSize(int32_t /*sectors*/) override {}
  void BeginSearch() override;
  void EndSearch() override;
  bool SearchChunk(uint64_t firstSector, uint64_t sectorCount, SearchStatistics* stats) override;
  void GetFoundPartitions(SearchedPartitionList& list) override;
  void SetResultSink(CRawResultSet* sink) override { sink_ = sink; }
  int32_t GetSearchKind() override { return SEARCH_KIND_EXFAT; }
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device, int32_t ordinal,
                                const std::vector<int32_t>* includeTypes,
                                const std::vector<int32_t>* excludeTypes,
                                IDIRBuildCallback* progress) override;
  bool HandlesFileSystem(int32_t fileSystemType) override;
  // The saved-scan state (fat/ntfs/exfat _session_state.cpp).
  void SaveBuildState(SessionWriter& out) const override;
  bool LoadBuildState(SessionReader& in) override;

  // What a root directory's first sector says about its volume.
  struct RootEvidence {
    int64_t sector = 0;
    uint32_t bitmapCluster = 0;
    uint64_t bitmapLength = 0;
    uint32_t upcaseCluster = 0;
    uint64_t upcaseLength = 0;
    uint32_t upcaseChecksum = 0;
  };

  // The evidence noted so far (for tests).
  const std::vector<int64_t>& BootSectors() const { return bootSectors_; }
  const std::vector<RootEvidence>& Roots() const { return roots_; }
  const std::vector<int64_t>& UpcaseStarts() const { return upcaseStarts_; }
  const std::vector<int64_t>& FatStarts() const { return fatStarts_; }
  const std::vector<int64_t>& EntrySetSectors() const { return entrySetSectors_; }

 private:
  ScanContext& context_;
  void ExamineSector(int64_t sector, ByteSpan bytes);
  void AddBootCandidates(SearchedPartitionList& list);
  void AddWorkedOutCandidates(SearchedPartitionList& list);
  bool InsideFound(int64_t sector) const;
  uint64_t EntrySetsBetween(int64_t first, int64_t end) const;

  IStorageDev* device_ = nullptr;
  CRawResultSet* sink_ = nullptr;
  ChunkView view_;
  std::vector<int64_t> bootSectors_;
  std::vector<RootEvidence> roots_;
  std::vector<int64_t> upcaseStarts_;
  std::vector<int64_t> fatStarts_;
  std::vector<int64_t> entrySetSectors_;
  // Volumes confirmed so far: [start, start + sectors).
  std::vector<std::pair<int64_t, int64_t>> found_;
};

}  // namespace velmora
