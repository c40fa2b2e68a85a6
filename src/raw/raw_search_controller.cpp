#include "raw/raw_search_controller.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "raw/analysers/piece_search_budget.h"
#include "raw/raw_analyser_registry.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "scan/sector_prefetch.h"

namespace velmora {

namespace {

// A sector that begins with four zero bytes starts no format we carve; most free space on a
// card looks like that, so it costs one comparison.
bool StartsWithFourZeros(const uint8_t* sector) {
  uint32_t head = 0;
  std::memcpy(&head, sector, sizeof head);
  return head == 0;
}

void ResetRecord(CRawFileInfo& record) {
  record.startSector = 0;
  record.length = 0;
  record.typeId = 0;
  record.analyserTypeId = 0xFFFF;
  record.analyser = nullptr;
  record.pieces.clear();
}

void Measure(IRawFileAnalyser& analyser, CRawFileInfo& record, IStorageDev* device) {
  try {
    analyser.MeasureLength(record, device);
  } catch (...) {
    // A file that cannot be measured keeps its record with length 0; the tree leaves it out.
    record.length = 0;
  }
}

}  // namespace

CRAWSearchController::CRAWSearchController(ScanContext& context) : context_(context) {}

CRAWSearchController::~CRAWSearchController() = default;

void CRAWSearchController::LoadSignatureTable(std::vector<SignatureEntry>& table) {
  registry_.RebuildFor(context_.Options());
  registry_.AddSignatures(table);
}

void CRAWSearchController::BeginSearch() {
  ResetPieceSearchBudget();
  table_.clear();
  LoadSignatureTable(table_);
  index_.Build(table_);
  if (helpers_ > 0) helper_.Start();
}

void CRAWSearchController::EndSearch() {
  helper_.Stop();
  if (resultSet_ == nullptr) return;
  if (device_ != nullptr) CutRunawayRecords(*resultSet_, device_->GetSectorCount());
  const char* folder = std::getenv(RAW_DIAGNOSTICS_VARIABLE);
  if (folder == nullptr || *folder == '\0') return;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return;
  WriteRawDiagnostics(*resultSet_, folder);  // a developer aid: failure stays silent
}

bool CRAWSearchController::SearchChunk(uint64_t startSector, uint64_t sectorCount, SearchStatistics* stats) {
  if (table_.empty() || resultSet_ == nullptr || sectorCount == 0) return true;
  const std::span<const uint8_t> bytes = chunk_.Get(device_, startSector, sectorCount);
  if (bytes.size() / SECTOR_SIZE < sectorCount) return true;
  SearchSectors(bytes.data(), startSector, sectorCount, stats);
  return true;
}

void CRAWSearchController::SearchSectors(const uint8_t* sectors, uint64_t startSector, uint64_t sectorCount,
                                         SearchStatistics* stats) {
  if (table_.empty() || resultSet_ == nullptr || sectors == nullptr) return;
  std::unique_ptr<CRawFileInfo> record;
  toMeasure_.clear();
  for (uint64_t j = 0; j < sectorCount; ++j) {
    const uint8_t* sector = sectors + j * SECTOR_SIZE;
    // Signatures stand at the sector's start, and tar's "ustar" at byte 257.
    PrefetchSectorLine(sectors, j, sectorCount, 0);
    PrefetchSectorLine(sectors, j, sectorCount, 256);
    if (StartsWithFourZeros(sector)) continue;
    if (!record) record = std::make_unique<CRawFileInfo>();
    const SignatureEntry* entry = Claim(sector, *record);
    if (entry == nullptr) continue;
    if (CRawFileInfo* added =
            Record(std::move(record), *entry, static_cast<int64_t>(startSector + j), stats)) {
      toMeasure_.push_back(added);
    }
  }
  // Claims are made first and measured after: a measurement reads only the device and
  // writes only its own record, so the order of measuring changes nothing.
  MeasureAll(toMeasure_);
}

void CRAWSearchController::MeasureAll(const std::vector<CRawFileInfo*>& records) {
  helper_.ForEach(records.size(), [&](size_t i) {
    CRawFileInfo& info = *records[i];
    if (info.length == 0) Measure(*info.analyser, info, device_);
    // Whatever a header claims, a carved file holds only bytes the device has.
    if (device_ != nullptr && info.length > 0) {
      const int64_t available = (device_->GetSectorCount() - info.startSector) * SECTOR_SIZE;
      if (info.length > available) info.length = available > 0 ? available : 0;
    }
  });
}

const SignatureEntry* CRAWSearchController::Claim(const uint8_t* sector, CRawFileInfo& record) {
  for (const SignatureProbe& probe : index_.Candidates(sector)) {
    if (!probe.Matches(sector)) continue;
    const SignatureEntry& entry = table_[probe.position];
    ResetRecord(record);
    if (entry.analyser->CheckHeader(sector, record, this) != 0) return &entry;
  }
  return nullptr;
}

CRawFileInfo* CRAWSearchController::Record(std::unique_ptr<CRawFileInfo> record, const SignatureEntry& entry,
                                           int64_t sector, SearchStatistics* stats) {
  record->startSector = sector;
  record->analyser = entry.analyser;
  record->analyserTypeId = entry.analyser->GetTypeId();
  CRawFileInfo* info = record.get();
  // A start that already holds a record (the same range searched twice) keeps the first
  // one; the new record is dropped by the set and must not be touched again.
  if (!resultSet_->Insert(std::move(record))) return nullptr;
  if (stats != nullptr) {
    ++stats->filesIdentifiedCount;
    ++stats->totalFilesFound;
  }
  return info;
}

CFileNode* CRAWSearchController::BuildDirectoryTree(CSearchedPartitionInfo*, IStorageDev*, int32_t,
                                                    const std::vector<int32_t>*, const std::vector<int32_t>*,
                                                    IDIRBuildCallback*) {
  return nullptr;
}

// A record whose length reaches the device's end ran there because its header claimed
// more than the device holds (the length was cut at the end as it was measured), not because
// its structure was followed there. It holds no other file's bytes: such a record ends where
// the next claimed file of the scan starts. Records that end before the device's end keep
// the length their structure proved, files inside them (a thumbnail in a photo) included.
void CutRunawayRecords(CRawResultSet& records, int64_t deviceSectors) {
  const CRawResultSet::Map& map = records.Records();
  for (auto it = map.begin(); it != map.end(); ++it) {
    CRawFileInfo& record = *it->second;
    const auto next = std::next(it);
    if (next == map.end() || record.length <= 0 || !record.pieces.empty()) continue;
    const int64_t available = (deviceSectors - record.startSector) * SECTOR_SIZE;
    const int64_t room = (next->first - record.startSector) * SECTOR_SIZE;
    if (record.length >= available && record.length > room) record.length = room;
  }
}

bool WriteRawDiagnostics(const CRawResultSet& records, const char* folder) {
  if (folder == nullptr) return false;
  const std::string path = (std::filesystem::path(folder) / RAW_DIAGNOSTICS_FILE).string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (const auto& [start, info] : records.Records()) {
    if (std::fprintf(file, "%" PRId64 ", %" PRId64 ", %d\n", start, info->length, info->typeId) < 0)
      ok = false;
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace velmora
