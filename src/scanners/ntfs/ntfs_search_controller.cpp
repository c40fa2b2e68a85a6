/*
 * Finds NTFS volumes on a device from traces met while scanning it chunk by chunk. SearchChunk
 * examines the sectors and gathers boot sectors, MFT pieces, index buffers, folder indexes,
 * restart pages and metafile sightings; boot sectors and index matches become candidates at once,
 * while pieces and restart pages wait for EndSearch. EndSearch then scores and prunes the
 * candidates and frees the scan state. The pieces and record runs stay, because BuildDirectoryTree
 * needs them later to build the tree of a volume that was found.
 */
#include "scanners/ntfs/ntfs_search_controller.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>

#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "scan/sector_prefetch.h"
#include "scan/signature_confirmation.h"
#include "scanners/ntfs/index_buffer.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_attrdef_table.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_record_facts.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

// Up to 16 sectors (8 KiB) are visible from each sector; the last 15 of a chunk wait for the
// next chunk so that a record or buffer that spans the chunk end is seen whole.
constexpr int64_t kVisibleSectors = 16;
// The last sector examined in a chunk still has 15 after it, which makes the full 16 in view.
constexpr int64_t kHeldBack = kVisibleSectors - 1;
constexpr size_t kRecordBytes = 1024;
constexpr int64_t kRecordSectors = 2;
constexpr int64_t kLogPageSectors = 8;
// Restart pages and $LogFile records are paired each with each; damaged disks full of
// look-alikes must not make that quadratic work unbounded.
constexpr size_t kLogPairLimit = 1000;

// Points of the metafile evidence: (count / divisor) x 10, at most 10.
uint64_t MetafilePoints(uint64_t seen, uint64_t divisor) {
  // The integer division comes first, so the points are all or nothing: with a divisor of 256, 255
  // sectors give 0 and 256 give 10.
  return std::min<uint64_t>(seen / divisor * 10, 10);
}

// Maps an extension to its catalogue type for the evidence list; an unknown extension gives 0.
int32_t ExtensionType(std::wstring_view extension) {
  std::u16string text;
  for (wchar_t c : extension) text.push_back(static_cast<char16_t>(c));
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(text);
  return entry ? entry->typeId : 0;
}

}  // namespace

CNTFSSearchController::CNTFSSearchController(ScanContext& context) : context_(context) {}
CNTFSSearchController::~CNTFSSearchController() = default;

void CNTFSSearchController::SetDevice(IStorageDev* device) {
  device_ = device;
  // A missing device or a negative count becomes 0 sectors, and SearchChunk then treats each chunk
  // as the last and holds nothing back.
  deviceSectors_ = device ? std::max<int64_t>(device->GetSectorCount(), 0) : 0;
  candidates_.SetDeviceSectors(deviceSectors_);
}

// Sets up fresh scan state. It is called on demand by SearchChunk and EndSearch, which take an
// empty evidence list as the sign that no search is running.
void CNTFSSearchController::BeginSearch() {
  useBootSectors_ = context_.Options().useBootSectors != 0;
  // Room for the 15 sectors held back plus the 16 of the next chunk that are joined to them.
  buffer_.reserve(static_cast<size_t>(kHeldBack + kVisibleSectors) * 512);
  carry_.clear();
  expectedNext_ = 0;
  logFile_ = std::make_unique<NtfsMetafileCollector>(4, kLogPageSectors);
  attrDef_ = std::make_unique<NtfsMetafileCollector>(8, 1);
  upCase_ = std::make_unique<NtfsMetafileCollector>(20, 1);
  evidence_ = std::make_unique<FileEvidenceList>(ExtensionType);
}

bool CNTFSSearchController::SearchChunk(uint64_t firstSector, uint64_t sectorCount, SearchStatistics* stats) {
  if (!evidence_) BeginSearch();
  const auto first = static_cast<int64_t>(firstSector);
  const auto end = first + static_cast<int64_t>(sectorCount);
  const auto bytes = view_.Get(device_, firstSector, sectorCount);
  // Held-back sectors may be joined only to the chunk that follows them directly; after a jump
  // they would form records out of unrelated sectors.
  if (first != expectedNext_) carry_.clear();
  const int64_t chunkSectors = static_cast<int64_t>(bytes.size() / 512);
  const int64_t bufferStart = first - static_cast<int64_t>(carry_.size() / 512);
  const int64_t bufferEnd = first + chunkSectors;
  const bool lastChunk = end >= deviceSectors_;
  // With a chunk at 1000 of 256 sectors and 15 carried, the buffer spans 985 to 1256 and sectors
  // up to 1241 are examined now. The last chunk of the device has no successor, so it is examined
  // to its end.
  const int64_t processEnd = lastChunk ? bufferEnd : std::max(bufferStart, bufferEnd - kHeldBack);

  ChunkCounts counts;
  // A sector is examined with the 15 after it in view: sectors [from, to) of `held`, whose
  // first sector is `heldStart`.
  auto examine = [&](std::span<const uint8_t> held, int64_t heldStart, int64_t from, int64_t to) {
    const auto heldSectors = static_cast<uint64_t>(held.size() / 512);
    for (int64_t s = from; s < to; ++s) {
      // The tests read the sector's first bytes.
      PrefetchSectorLine(held.data(), static_cast<uint64_t>(s - heldStart), heldSectors, 0);
      // Near the end of the data the view is shorter than 16 sectors, so the tests that follow
      // must check its size before they read past the first sector.
      const int64_t visible = std::min(kVisibleSectors, bufferEnd - s);
      ExamineSector(
          s, held.subspan(static_cast<size_t>((s - heldStart) * 512), static_cast<size_t>(visible * 512)),
          counts);
    }
  };
  // The sectors held back from the last chunk are examined in a small buffer that joins them
  // to this chunk's first sectors; the chunk's own sectors where the view holds them, without
  // copying the chunk.
  const int64_t joinedEnd = std::min(processEnd, first);
  if (bufferStart < joinedEnd) {
    // 16 sectors are enough, since the last carried sector, just before the chunk, sees no further
    // than the chunk's first 15.
    const auto joined = static_cast<size_t>(std::min(chunkSectors, kVisibleSectors) * 512);
    buffer_.assign(carry_.begin(), carry_.end());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(joined));
    examine(buffer_, bufferStart, bufferStart, joinedEnd);
  }
  examine(bytes, first, first, processEnd);
  // What is not examined yet waits for the next chunk.
  if (processEnd >= first) {
    carry_.assign(bytes.begin() + (processEnd - first) * 512, bytes.end());
  } else {
    // Reached when the chunk is too short to complete all carried sectors. With 15 carried from
    // 985 and a chunk of 4 at 1000, sectors 985 to 988 are examined, and 989 to 1003, again 15,
    // are carried on.
    buffer_.assign(carry_.begin() + (processEnd - bufferStart) * 512, carry_.end());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    carry_.swap(buffer_);
  }
  // The chunk's nominal end is kept, for the continuity test at the next call.
  expectedNext_ = end;

  if (stats != nullptr) {
    stats->ntfsBootRecordCount += counts.bootRecords;
    stats->chunkCounters[12 - SEARCH_CHUNK_COUNTER_FIRST] += counts.bootRecords;
    stats->ntfsFileRecordCount += counts.fileRecords;
    stats->totalFilesFound += counts.fileRecords;
    stats->chunkCounters[15 - SEARCH_CHUNK_COUNTER_FIRST] += counts.fileRecords;
    // This counter is set to the current chunk's number of records, while the others add up over
    // the scan.
    stats->chunkCounters[13 - SEARCH_CHUNK_COUNTER_FIRST] = counts.fileRecords;
  }
  return true;
}

void CNTFSSearchController::ExamineSector(int64_t sector, std::span<const uint8_t> visible,
                                          ChunkCounts& counts) {
  const auto first = visible.first(512);
  // At most one of these three kinds is taken for a sector. The file record test and the metafile
  // content tests below run whatever the outcome here.
  if (useBootSectors_ && IsNtfsBootSector(first)) {
    candidates_.AddBootSector(first, sector);
    ++counts.bootRecords;
  } else if (IsLogFileRestartPage(visible)) {
    // MakeLogFileCandidates searches this list by bisection, so it must stay in ascending order;
    // appending in scan order gives that as long as the chunks come in ascending order.
    if (restartPages_.size() < METAFILE_COLLECTOR_LIMIT) restartPages_.push_back(sector);
  } else if (HasIndexBufferSignature(visible)) {
    ExamineIndexBuffer(sector, visible);
  }
  if (std::memcmp(first.data(), "FILE", 4) == 0 && ExamineRecord(sector, visible)) ++counts.fileRecords;
  NoteMetafileContent(sector, first);
}

// The three tests are independent, so one sector may count for more than one collector. The
// sightings become meaningful when CountMetafiles weighs them against a candidate's range.
void CNTFSSearchController::NoteMetafileContent(int64_t sector, std::span<const uint8_t> first) {
  if (IsLogFilePageStart(first)) logFile_->NoteContent(sector);
  if (IsAttrDefSector(first)) attrDef_->NoteContent(sector);
  if (IsUpcaseSector(first)) upCase_->NoteContent(sector);
}

void CNTFSSearchController::ExamineIndexBuffer(int64_t sector, std::span<const uint8_t> visible) {
  const auto facts = ParseIndexBuffer(visible);
  // The root folder's buffers say nothing: every volume has one.
  if (!facts || facts->folderRecord == 5) return;
  // The limit bounds the memory used on damaged disks. A buffer beyond it is no longer stored but
  // is still matched with the folders known so far.
  if (indexBufferCount_ < NTFS_INDEX_EVIDENCE_LIMIT) {
    indexBuffers_[facts->folderRecord].push_back({sector, facts->vcn});
    ++indexBufferCount_;
  }
  const auto folders = folderIndexes_.find(facts->folderRecord);
  if (folders == folderIndexes_.end()) return;
  // A buffer can come before or after its folder's record. This loop serves folders met earlier;
  // NoteFolderIndex serves buffers met earlier. Every known folder with this record number is
  // tried, as several volumes may use the same number.
  for (const FolderIndex& folder : folders->second) MakeIndexCandidate(sector, facts->vcn, folder);
}

void CNTFSSearchController::MakeIndexCandidate(int64_t sector, uint64_t vcn, const FolderIndex& folder) {
  // Turns the buffer's place in the folder's index into a sector offset from the volume's start;
  // without one, the runs say nothing about where the volume begins.
  const auto offset = IndexBufferVolumeSector(folder.runs, folder.sectorsPerCluster, vcn);
  if (!offset) return;
  // A buffer may start inside a cluster, so it is moved back to the cluster's first sector. At 8
  // sectors per cluster, a buffer at sector 5003 with offset 803 is 3 sectors in, which puts
  // cluster 100 at sector 5000. NoteFolderIndex refuses a cluster size of 0, so the division is
  // defined.
  const int64_t inCluster = *offset % folder.sectorsPerCluster;
  candidates_.MakeRunCandidate(sector - inCluster, *offset / folder.sectorsPerCluster,
                               folder.sectorsPerCluster, NCF_FROM_FOLDER_INDEX);
}

bool CNTFSSearchController::ExamineRecord(int64_t sector, std::span<const uint8_t> visible) {
  if (visible.size() < kRecordBytes) return false;
  // Preparation changes the record in place, while the visible bytes are read-only and are looked
  // at again for the sectors that follow, so it works on a copy.
  std::array<uint8_t, kRecordBytes> record{};
  std::copy_n(visible.begin(), kRecordBytes, record.begin());
  if (!PrepareFileRecord(record)) return false;
  // Offered before the name is looked at, so that the piece tracker meets every valid record,
  // those of the metafiles included.
  const bool inPiece = pieces_.Offer(record, sector);
  const auto name = RecordFileName(record);
  if (name && *name == u"$LogFile") {
    NoteMetafileRecord(record, sector, *logFile_);
  } else if (name && *name == u"$AttrDef") {
    NoteMetafileRecord(record, sector, *attrDef_);
  } else if (name && *name == u"$UpCase") {
    NoteMetafileRecord(record, sector, *upCase_);
  } else if (!inPiece && !NtfsRecordHeader(record).IsExtension()) {
    // Extension records are kept out because they carry only part of another record's attributes.
    NoteOrdinaryRecord(record, sector);
  }
  return true;
}

void CNTFSSearchController::NoteMetafileRecord(std::span<const uint8_t> record, int64_t sector,
                                               NtfsMetafileCollector& collector) {
  const auto runs = RecordAttributeRuns(record, NTFS_ATTR_DATA);
  // Without runs there is no cluster to tie the metafile's content to, so the record is of no use
  // to the collector.
  if (!runs) return;
  collector.AddRecord({sector, runs->sectorsPerCluster, runs->runs});
}

void CNTFSSearchController::NoteOrdinaryRecord(std::span<const uint8_t> record, int64_t sector) {
  // Done before the folder test, since the tree build needs the records of folders as much as
  // those of files.
  AddToRecordRuns(sector);
  const NtfsRecordHeader header(record);
  if (header.IsDirectory()) {
    NoteFolderIndex(record);
    return;
  }
  const auto name = RecordFileName(record);
  const auto data = RecordAttributeRuns(record, NTFS_ATTR_DATA);
  // The evidence links a name's extension to the cluster where the content starts; a sparse first
  // run has no such cluster.
  if (!name || !data || data->runs.front().IsSparse()) return;
  evidence_->Record(std::wstring(name->begin(), name->end()), data->runs.front().startCluster, sector);
}

void CNTFSSearchController::AddToRecordRuns(int64_t sector) {
  if (!recordRuns_.empty()) {
    NtfsRecordRun& last = recordRuns_.back();
    // A run at sector 100 with 3 records ends before sector 106: a record at 106 extends it, one
    // at 108 opens a new run.
    if (sector == last.sector + last.count * kRecordSectors) {
      ++last.count;
      return;
    }
  }
  // At the limit no new run is opened, but the last one can still grow.
  if (recordRuns_.size() < NTFS_RECORD_RUN_LIMIT) recordRuns_.push_back({sector, 1});
}

void CNTFSSearchController::NoteFolderIndex(std::span<const uint8_t> record) {
  const auto number = NtfsRecordHeader(record).RecordNumber();
  if (!number || folderIndexCount_ >= NTFS_INDEX_EVIDENCE_LIMIT) return;
  const auto runs = RecordAttributeRuns(record, NTFS_ATTR_INDEX_ALLOCATION);
  // A cluster size of 0 is refused here because MakeIndexCandidate divides by it.
  if (!runs || runs->sectorsPerCluster == 0) return;
  FolderIndex folder{runs->runs, runs->sectorsPerCluster};
  const auto buffers = indexBuffers_.find(*number);
  if (buffers != indexBuffers_.end()) {
    // Buffers already seen are matched now. The folder is then stored so that ExamineIndexBuffer
    // can match the ones still to come.
    for (const IndexBufferSeen& seen : buffers->second) MakeIndexCandidate(seen.sector, seen.vcn, folder);
  }
  folderIndexes_[*number].push_back(std::move(folder));
  ++folderIndexCount_;
}

void CNTFSSearchController::MakePieceCandidates() {
  // Finishing comes first, so that the piece still being followed at the scan's end is in the
  // list.
  pieces_.Finish();
  const auto& pieces = pieces_.Pieces();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const MftPiece& piece = pieces[i];
    if (pieces_.IsMirror(i)) {
      // A mirror piece lies at the volume's mirror cluster and not at its MFT cluster; the wrong
      // one of the two would put the volume's start in the wrong place.
      candidates_.MakeRunCandidate(piece.sector, piece.mirrorCluster, piece.sectorsPerCluster,
                                   NCF_FROM_MFT_MIRROR);
    } else {
      candidates_.MakeRunCandidate(piece.sector, piece.MftCluster(), piece.sectorsPerCluster,
                                   NCF_FROM_MFT_RECORD);
    }
  }
}

// A restart page followed 8 sectors later by another is the first of the pair; one preceded
// by another is the second. Only a page alone is tried both ways.
void CNTFSSearchController::MakeLogFileCandidates() {
  const auto has = [&](int64_t sector) {
    return std::binary_search(restartPages_.begin(), restartPages_.end(), sector);
  };
  // With both lists cut to 1000 entries, the loops below make at most a million pairs.
  const size_t pages = std::min(restartPages_.size(), kLogPairLimit);
  const size_t records = std::min(logFile_->Records().size(), kLogPairLimit);
  for (size_t p = 0; p < pages; ++p) {
    const int64_t page = restartPages_[p];
    // For pages at 800 and 808, the first gives a start page of 800 and the second 808 - 8, again
    // 800. A lone page at 800 is tried as 800 and as 792. A page with neighbours on both sides
    // gives no candidate.
    const bool isSecond = has(page - kLogPageSectors);
    const bool isFirst = has(page + kLogPageSectors);
    for (size_t r = 0; r < records; ++r) {
      const MetafileRecord& record = logFile_->Records()[r];
      // The start cluster of the log's first run is what ties the restart page to a volume start,
      // so a record without a real first run is passed over.
      if (record.runs.empty() || record.runs.front().IsSparse()) continue;
      const int64_t cluster = record.runs.front().startCluster;
      if (!isSecond)
        candidates_.MakeRunCandidate(page, cluster, record.sectorsPerCluster, NCF_LOGFILE_RESTART1);
      if (!isFirst) {
        candidates_.MakeRunCandidate(page - kLogPageSectors, cluster, record.sectorsPerCluster,
                                     NCF_LOGFILE_RESTART2);
      }
    }
  }
}

void CNTFSSearchController::LocateMft(CSearchedNTFSPartitionInfo& candidate) {
  const auto start = static_cast<int64_t>(candidate.foundStartSector);
  const auto pieces = pieces_.PiecesOf(start, candidate.sectorsPerCluster);
  if (pieces.empty()) return;
  // The first piece is the fallback; a piece at the cluster that the boot sector names takes
  // precedence over it.
  const MftPiece* piece = pieces.front();
  for (const MftPiece* p : pieces) {
    if (p->MftCluster() == candidate.bootMftCluster) piece = p;
  }
  candidate.mftStartSector = piece->sector;
  // Confirmation needs a boot sector that put the MFT there; a candidate made from the piece
  // itself would confirm itself.
  if (candidate.bootMftCluster >= 0 && piece->MftCluster() == candidate.bootMftCluster) {
    // Confirmation replaces the flag for an MFT record, so NtfsFlagPoints does not see both for
    // the same piece.
    candidate.flags = (candidate.flags | NCF_MFT_CONFIRMED) & ~static_cast<uint32_t>(NCF_FROM_MFT_RECORD);
  }
  if (!candidate.sizeKnown && piece->bitmapClusters > 0 && context_.Options().readBitmapClusterCount) {
    // The bitmap can lower the cluster count but not raise it, and the sector count is worked out
    // again so that the two agree. A size that is already known is left alone.
    candidate.clusterCount = std::min(candidate.clusterCount, static_cast<uint64_t>(piece->bitmapClusters));
    candidate.sectorCount = candidate.clusterCount * candidate.sectorsPerCluster;
  }
}

// Runs after LocateMft, because it counts within the size and with the MFT start that LocateMft
// may have changed.
void CNTFSSearchController::CountMetafiles(CSearchedNTFSPartitionInfo& candidate) {
  const auto start = static_cast<int64_t>(candidate.foundStartSector);
  const auto size = static_cast<int64_t>(candidate.sectorCount);
  const auto log = logFile_->Count(start, size, candidate.sectorsPerCluster, candidate.mftStartSector);
  const auto attr = attrDef_->Count(start, size, candidate.sectorsPerCluster, candidate.mftStartSector);
  const auto upcase = upCase_->Count(start, size, candidate.sectorsPerCluster, candidate.mftStartSector);
  candidate.logFileRecordSector = log.recordSector;
  candidate.attrDefRecordSector = attr.recordSector;
  candidate.upCaseRecordSector = upcase.recordSector;
  candidate.logFileSectorsSeen = log.sectorsSeen;
  candidate.attrDefSectorsSeen = attr.sectorsSeen;
  candidate.upCaseSectorsSeen = upcase.sectorsSeen;
}

// Completes each candidate, then decides whether it moves to the found list. The order inside the
// loop matters: the points depend on the flags and sector counts set just before.
void CNTFSSearchController::ScoreAndPrune() {
  const ScanOptions& options = context_.Options();
  const size_t total = candidates_.Size();
  size_t index = 0;
  for (auto& [start, candidate] : candidates_.Candidates()) {
    LocateMft(*candidate);
    CountMetafiles(*candidate);
    if (candidate->mftStartSector >= 0) {
      candidate->useMftPieces = options.useMftPieces;
      candidate->dropRecordsOutsidePieces = options.dropRecordsOutsidePieces;
    }
    candidate->bonusPoints = NtfsFlagPoints(candidate->flags) +
                             MetafilePoints(candidate->upCaseSectorsSeen, 256) +
                             MetafilePoints(candidate->logFileSectorsSeen, 10000) +
                             MetafilePoints(candidate->attrDefSectorsSeen, 5);
    // In a crowded list the first NTFS_CANDIDATE_KEEP candidates stay whatever their points; later
    // ones need more than 10, so a single full metafile score is not enough.
    const bool keep =
        total <= NTFS_CANDIDATE_KEEP || index < NTFS_CANDIDATE_KEEP || candidate->bonusPoints > 10;
    ++index;
    if (!keep) continue;
    candidate->startSector = candidate->foundStartSector;
    // Signature matching is left until after the pruning, so no work goes into candidates that are
    // dropped.
    ConfirmBySignatures(*evidence_, sink_, candidate.get());
    found_.push_back(std::move(candidate));
  }
  // The kept candidates were moved out of the container, which now holds empty pointers beside the
  // rejected ones.
  candidates_.Candidates().clear();
  if (found_.size() <= NTFS_CANDIDATE_CROWD) return;
  std::erase_if(found_, [](const std::unique_ptr<CSearchedPartitionInfo>& p) {
    const auto& c = static_cast<const CSearchedNTFSPartitionInfo&>(*p);
    // The flags are compared for equality, so a candidate with any second source stays. What goes
    // is backed by folder indexes alone, without a matching record or signature.
    return c.flags == NCF_FROM_FOLDER_INDEX && c.recordMatchCount == 0 && c.signatureMatchCount == 0;
  });
}

void CNTFSSearchController::EndSearch() {
  // A search that ended before its first chunk has no collectors yet, and the steps below use them
  // without a test.
  if (!evidence_) BeginSearch();
  MakePieceCandidates();
  MakeLogFileCandidates();
  // Needs the candidates of both steps above, and reads the collectors and the evidence that the
  // next step frees.
  ScoreAndPrune();
  FreeScanState();
}

void CNTFSSearchController::FreeScanState() {
  // Swapping with an empty vector gives the memory back, which clear alone would not do.
  std::vector<uint8_t>().swap(buffer_);
  std::vector<uint8_t>().swap(carry_);
  folderIndexes_.clear();
  indexBuffers_.clear();
  restartPages_.clear();
  logFile_.reset();
  attrDef_.reset();
  upCase_.reset();
  // With the evidence list gone, a later SearchChunk starts again through BeginSearch. The pieces,
  // record runs and found candidates are left as they are.
  evidence_.reset();
}

void CNTFSSearchController::GetFoundPartitions(SearchedPartitionList& list) {
  // Ownership passes to the caller's list, so a second call adds nothing.
  for (auto& candidate : found_) list.push_back(std::move(candidate));
  found_.clear();
}

CFileNode* CNTFSSearchController::BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device,
                                                     int32_t ordinal,
                                                     const std::vector<int32_t>* /*includeTypes*/,
                                                     const std::vector<int32_t>* /*excludeTypes*/,
                                                     IDIRBuildCallback* progress) {
  // The kind is tested before the static cast below, which checks nothing itself.
  if (partition == nullptr || partition->GetInfoKind() != PARTITION_INFO_NTFS || device == nullptr)
    return nullptr;
  auto* candidate = static_cast<CSearchedNTFSPartitionInfo*>(partition);
  NtfsScanBuildInput input;
  input.candidate = candidate;
  input.device = device;
  input.ordinal = ordinal;
  // Asks for the pieces that fit the candidate's start and cluster size, as LocateMft does.
  input.pieces =
      pieces_.PiecesOf(static_cast<int64_t>(candidate->foundStartSector), candidate->sectorsPerCluster);
  // Points into this controller, so the runs must not change while the build is under way.
  input.runs = &recordRuns_;
  input.rawResults = sink_;
  input.progress = progress;
  input.options = context_.Options();
  // The build runs on a worker of its own; the caller waits for it.
  CFileNode* tree = nullptr;
  std::thread worker([&] { tree = BuildScannedNtfsTree(input); });
  // The worker refers to the local input and result, so it must end before this function returns.
  worker.join();
  return tree;
}

}  // namespace velmora
