// The carving side of the whole-device scan. Every sector of every chunk is offered to the
// signature table; the first entry whose analyser accepts the sector's header claims it, and
// the claim becomes one record (start sector, type, measured length) in the shared result
// set. A claimed file does not make the scan skip its sectors: files embedded in other files
// are found as records of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"
#include "raw/raw_analyser_registry.h"
#include "raw/signature_index.h"
#include "scan/chunk_view.h"
#include "scan/file_system_search_controller.h"
#include "scan/helper_thread.h"

namespace velmora {

class CRawResultSet;
class ScanContext;

// The folder named by this variable, when it exists, receives "raw_result.txt", a list of
// every record, at the end of a search.
inline constexpr const char* RAW_DIAGNOSTICS_VARIABLE = "VELMORA_RAW_DIAGNOSTICS";
inline constexpr const char* RAW_DIAGNOSTICS_FILE = "raw_result.txt";

class CRAWSearchController : public IFileSystemSearchController {
 public:
  // `context` outlives the controller: its options choose the types and steer measuring.
  explicit CRAWSearchController(ScanContext& context);
  ~CRAWSearchController() override;

  // The chunk source: during the full scan, the read-ahead cache. Analysers measure through it.
  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetChunkSize(int32_t /*sectors*/) override {}
  // With a helper, the files a chunk holds are measured on two threads.
  void SetHelperThreads(int32_t count) override { helpers_ = count; }
  // Rebuilds the analyser registry from the options' rawTypeIds, in that order, and the
  // signature table from the registry.
  void BeginSearch() override;
  // Ends the helper thread; writes the diagnostic list when RAW_DIAGNOSTICS_VARIABLE names
  // an existing folder.
  void EndSearch() override;
  // Offers every sector of the chunk to the signature table. Always true.
  bool SearchChunk(uint64_t startSector, uint64_t sectorCount, SearchStatistics* stats) override;
  void GetFoundPartitions(SearchedPartitionList& /*list*/) override {}
  void SetResultSink(CRawResultSet* sink) override { resultSet_ = sink; }
  int32_t GetSearchKind() override { return SEARCH_KIND_RAW; }
  // The "Raw Files" branch is made by CRawTreeBuilder, not here: always null.
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device, int32_t ordinal,
                                const std::vector<int32_t>* includeTypes,
                                const std::vector<int32_t>* excludeTypes,
                                IDIRBuildCallback* progress) override;
  bool HandlesFileSystem(int32_t /*fileSystemType*/) override { return false; }

  // The carving of sectors already in memory: `sectors` holds sectorCount sectors of 512
  // bytes, the first of which is sector `startSector` of the device.
  void SearchSectors(const uint8_t* sectors, uint64_t startSector, uint64_t sectorCount,
                     SearchStatistics* stats);

  const std::vector<SignatureEntry>& GetSignatureTable() const { return table_; }
  // This search's analysers, made when the search begins.
  const RawAnalyserRegistry& Registry() const { return registry_; }
  ScanContext& Context() const { return context_; }

 protected:
  // Fills the signature table for a new search. Tests replace it to run chosen analysers.
  virtual void LoadSignatureTable(std::vector<SignatureEntry>& table);

 private:
  // The first entry, in table order, whose analyser claims `sector`; null when none does.
  // `record` is reset before each analyser is asked, so what a refusing analyser wrote
  // into it never reaches the next one.
  const SignatureEntry* Claim(const uint8_t* sector, CRawFileInfo& record);
  // Adds the claim to the result set; returns the record when it is new and still has to be
  // measured, else null.
  CRawFileInfo* Record(std::unique_ptr<CRawFileInfo> record, const SignatureEntry& entry, int64_t sector,
                       SearchStatistics* stats);
  void MeasureAll(const std::vector<CRawFileInfo*>& records);

  ScanContext& context_;
  RawAnalyserRegistry registry_;
  std::vector<SignatureEntry> table_;
  SignatureIndex index_;
  ChunkView chunk_;
  IStorageDev* device_ = nullptr;
  CRawResultSet* resultSet_ = nullptr;
  int32_t helpers_ = 0;
  HelperThread helper_;
  std::vector<CRawFileInfo*> toMeasure_;  // the chunk's new records, in sector order
};

// Cuts every record that runs to the end of a device of `deviceSectors` sectors (its header
// claimed more than the device holds) at the start of the next record, so that no carved
// file holds the next claimed file's bytes. EndSearch does this once the scan is over.
void CutRunawayRecords(CRawResultSet& records, int64_t deviceSectors);

// Writes "<folder>/raw_result.txt": one line "start, length, type" per record in set order.
// False when the file cannot be written.
bool WriteRawDiagnostics(const CRawResultSet& records, const char* folder);

}  // namespace velmora
