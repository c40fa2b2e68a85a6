// The contract every scanner of the whole-device scan fulfils. One controller serves one
// full scan: SetResultSink, SetDevice, SetChunkSize, BeginSearch, SearchChunk for each chunk
// in ascending sector order, EndSearch, GetFoundPartitions, then any number of
// BuildDirectoryTree calls. All calls to one controller come from one thread at a time; during
// the pass a RAW controller gets its chunks on a second thread while the others examine the
// same chunk, so it must not touch their state, and counters are only ever added to.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/search_statistics.h"
#include "scan/searched_partition_info.h"

namespace velmora {

class CFileNode;
class CRawResultSet;
class IDIRBuildCallback;
class IStorageDev;
class SessionReader;
class SessionWriter;

// GetSearchKind values.
inline constexpr int32_t SEARCH_KIND_NTFS = 0;
inline constexpr int32_t SEARCH_KIND_FAT = 1;
inline constexpr int32_t SEARCH_KIND_RAW = 2;
inline constexpr int32_t SEARCH_KIND_EXFAT = 3;

class IFileSystemSearchController {
 public:
  virtual ~IFileSystemSearchController() = default;
  // During the full scan this is the read-ahead cache in front of the scanned device; the
  // chunk's bytes are best taken through ChunkView, which does not copy them.
  virtual void SetDevice(IStorageDev* device) = 0;
  // The largest chunk SearchChunk will be given, in sectors (6144).
  virtual void SetChunkSize(int32_t sectors) = 0;
  virtual void BeginSearch() = 0;
  // Turns the collected evidence into candidates and frees the scan buffers.
  virtual void EndSearch() {}
  // Examines sectors [firstSector, firstSector + sectorCount) and adds to the statistics.
  virtual bool SearchChunk(uint64_t firstSector, uint64_t sectorCount, SearchStatistics* stats) = 0;
  // Appends the candidates; the list takes them over.
  virtual void GetFoundPartitions(SearchedPartitionList& list) = 0;
  // The shared set of carved-file records: RAW fills it, NTFS and FAT confirm with it.
  virtual void SetResultSink(CRawResultSet* sink) = 0;
  virtual int32_t GetSearchKind() = 0;
  // The tree of one candidate (a file-system root node), or null when it cannot be built
  // or the user stopped. `ordinal` numbers the partitions being built from 0; the type
  // lists (RAW type numbers, may be null) steer the controller's carving step.
  virtual CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device,
                                        int32_t ordinal, const std::vector<int32_t>* includeTypes,
                                        const std::vector<int32_t>* excludeTypes,
                                        IDIRBuildCallback* progress) = 0;
  // How many helper threads the controller may run during the pass to share its own chunk
  // work (0: none; the serial scan). Called before BeginSearch.
  virtual void SetHelperThreads(int32_t /*count*/) {}
  // Whether this controller builds trees of that FileSystemType.
  virtual bool HandlesFileSystem(int32_t /*fileSystemType*/) { return false; }
  // A saved scan: what the tree builds need once the candidates were handed out, written
  // after GetFoundPartitions, and taken back instead of a scan (after BeginSearch). Load is
  // false when the data does not fit; the caller then drops the controller.
  virtual void SaveBuildState(SessionWriter& /*out*/) const {}
  virtual bool LoadBuildState(SessionReader& /*in*/) { return true; }
};

}  // namespace velmora
