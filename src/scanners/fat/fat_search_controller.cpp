/*
 * Gathers FAT volume candidates while a device is scanned sector by sector, then builds the file
 * tree of a chosen one. SearchChunk hands each sector to SearchSector, which tries it as a boot
 * sector, a FAT start and a directory sector in that order; the finds go to candidates_ (keyed by
 * first data sector), fatStarts_, directorySectors_, labels_ and evidence_. EndSearch has to run
 * before GetFoundPartitions, because it puts the labels on candidates that the latter moves out.
 * BuildDirectoryTree still needs directorySectors_ afterwards, so that handover leaves it filled.
 */
#include "scanners/fat/fat_search_controller.h"

#include <string>
#include <system_error>
#include <thread>

#include "raw/raw_type_catalogue.h"
#include "scan/scan_context.h"
#include "scan/sector_prefetch.h"
#include "scan/signature_confirmation.h"
#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_candidate_geometry.h"
#include "scanners/fat/fat_directory_sector.h"
#include "scanners/fat/fat_search_tree_builder.h"
#include "scanners/fat/fat_table.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

constexpr int64_t kBackupBootOffset = 6;  // the FAT32 backup boot sector
// Cluster sizes a sub-folder's "." entry is tried with: 1 KiB to 64 KiB. SD cards are
// formatted with 32 KiB (SDHC) and 64 KiB (SDXC as FAT32) clusters, so those are needed to
// place the folders of a card whose boot sectors are gone.
constexpr uint8_t kInferredClusterSizes[] = {2, 4, 8, 16, 32, 64, 128};

// Gives 0 for an extension the catalogue does not know. Where wchar_t is 32 bits wide, a character
// above 0xFFFF becomes '?', since cutting it to 16 bits could turn it into a different, valid
// letter.
int32_t TypeOfExtension(std::wstring_view extension) {
  std::u16string text;
  for (wchar_t c : extension) text.push_back(c > 0xFFFF ? u'?' : static_cast<char16_t>(c));
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(text);
  return entry == nullptr ? 0 : entry->typeId;
}

std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

bool HasDirectoryEvidence(const CFATSearchedPartitionInfo& c) { return c.recordMatchCount != 0; }

// A boot-sector candidate needs a FAT signature or directory evidence; one made from a
// directory needs a second directory that agrees with it.
bool KeepCandidate(const CFATSearchedPartitionInfo& c) {
  if ((c.flags & FCF_ANY_BOOT) != 0) {
    return HasDirectoryEvidence(c) || (c.flags & (FCF_FAT1_SEEN | FCF_FAT2_SEEN)) != 0;
  }
  return HasDirectoryEvidence(c);
}

}  // namespace

CFATSearchController::CFATSearchController(ScanContext& context, FATSearchLimits limits)
    : context_(context),
      limits_(limits),
      directorySectors_(limits.directorySectors),
      evidence_(TypeOfExtension) {
  BeginSearch();
}

CFATSearchController::~CFATSearchController() = default;

// Only copies the options into members; finds from an earlier scan are not cleared here.
void CFATSearchController::BeginSearch() {
  const ScanOptions& options = context_.Options();
  useBootSectors_ = options.useBootSectors != 0;
  useFirstFAT_ = options.useFirstFAT != 0;
  useSecondFAT_ = options.useSecondFAT != 0;
  strictChecks_ = FATEntryChecksFromOptions(options, true);
  lenientChecks_ = FATEntryChecksFromOptions(options, false);
}

int64_t CFATSearchController::DeviceSectors() const {
  return device_ == nullptr ? 0 : device_->GetSectorCount();
}

bool CFATSearchController::SearchChunk(uint64_t firstSector, uint64_t sectorCount, SearchStatistics* stats) {
  const ByteSpan bytes = chunk_.Get(device_, firstSector, sectorCount);
  if (bytes.empty()) return false;
  for (uint64_t i = 0; i < sectorCount; ++i) {
    PrefetchSectorLine(bytes.data(), i, sectorCount, 0);  // the tests read the first bytes
    SearchSector(bytes.subspan(static_cast<size_t>(i * SECTOR_SIZE), SECTOR_SIZE),
                 static_cast<int64_t>(firstSector + i), stats);
  }
  return true;
}

void CFATSearchController::SearchSector(ByteSpan sector, int64_t s, SearchStatistics* stats) {
  const auto firstWord = ReadLE32(sector, 0);
  // A sector whose first four bytes are zero leaves here, so blank areas of a device cost one read
  // instead of three tests.
  if (!firstWord || *firstWord == 0 || sector.size() < static_cast<size_t>(SECTOR_SIZE)) return;
  sector = sector.first(SECTOR_SIZE);
  if (useBootSectors_ && MayBeFATBootSector(sector)) {
    const FATBootSector boot(sector);
    // A boot sector that yields no candidate falls through and is still tried as a FAT start or a
    // directory.
    if (boot.IsFAT() && MakeCandidatesFromBoot(boot, s)) {
      if (stats != nullptr) ++stats->fatBootRecordCount;
      return;
    }
  }
  if (HasFATSignature(sector)) {
    MarkFATStarts(s);
    return;
  }
  const DirectorySectorClass kind = ClassifyDirectorySector(sector, strictChecks_);
  if (kind.kind == DIR_SECTOR_NONE) return;
  // A DIR_SECTOR_PART keeps both FAT_NO_DOT_CLUSTER marks, as it has no "." or ".." to take
  // clusters from.
  FATDirectorySectorRecord record{s, FAT_NO_DOT_CLUSTER, FAT_NO_DOT_CLUSTER};
  if (kind.kind == DIR_SECTOR_FIRST) {
    InferGeometry(s, kind.dotCluster);
    if (stats != nullptr) ++stats->fatFolderCount;
    record.dotCluster = kind.dotCluster;
    record.dotDotCluster = kind.dotDotCluster;
  } else if (stats != nullptr) {
    ++stats->fatFolderPartCount;
  }
  directorySectors_.Add(record);
  if (stats != nullptr) stats->totalFilesFound += kind.countedEntries;
  CollectEntries(sector, s);
}

// Null means either that there was nothing to add or that the limit is reached, in which case the
// candidate is destroyed. The returned pointer is borrowed from candidates_.
CFATSearchedPartitionInfo* CFATSearchController::AddCandidate(std::unique_ptr<CFATSearchedPartitionInfo> c) {
  if (c == nullptr || candidates_.size() >= limits_.candidates) return nullptr;
  CFATSearchedPartitionInfo* raw = c.get();
  candidates_.emplace(c->foundStartSector, std::move(c));
  return raw;
}

// Notes where both FAT copies should begin, for MarkFATStarts to check. With startSector 2048, 32
// reserved sectors and a FAT length of 1000 these are sectors 2080 and 3080.
void CFATSearchController::RegisterFATStarts(CFATSearchedPartitionInfo* c) {
  const int64_t first = static_cast<int64_t>(c->startSector) + c->reservedSectors;
  fatStarts_.emplace(first, c);
  fatStarts_.emplace(first + c->fatLength, c);
}

CFATSearchedPartitionInfo* CFATSearchController::FindCandidate(uint64_t firstDataSector,
                                                               uint8_t sectorsPerCluster) {
  auto [it, end] = candidates_.equal_range(firstDataSector);
  // Candidates may share a data start and differ only in cluster size, so the whole range is
  // searched.
  for (; it != end; ++it) {
    if (it->second->sectorsPerCluster == sectorsPerCluster) return it->second.get();
  }
  return nullptr;
}

bool CFATSearchController::MakeCandidatesFromBoot(const FATBootSector& boot, int64_t s) {
  bool made = false;
  const int64_t deviceSectors = DeviceSectors();
  if (CFATSearchedPartitionInfo* c = AddCandidate(MakeBootCandidate(boot, s, deviceSectors, 0))) {
    RegisterFATStarts(c);
    made = true;
  }
  // Every FAT32 boot sector may be the backup copy of a volume that starts 6 sectors earlier.
  if (boot.GetFATType() == FS_FAT32 && s >= kBackupBootOffset) {
    auto backup = MakeBootCandidate(boot, s - kBackupBootOffset, deviceSectors, FCF_BOOT32_BACKUP);
    if (backup != nullptr) {
      // Set before the merge below, so the sector counts as a boot sector even if its backup
      // candidate is merged or dropped at the limit.
      made = true;
      if (CFATSearchedPartitionInfo* same =
              FindCandidate(backup->foundStartSector, backup->sectorsPerCluster)) {
        // The same data start and cluster size mean the same volume, as when the main boot sector
        // six sectors back was already met; the flag is enough and the FAT starts are not
        // registered twice.
        same->flags |= FCF_BOOT32_BACKUP;
      } else if (CFATSearchedPartitionInfo* added = AddCandidate(std::move(backup))) {
        RegisterFATStarts(added);
      }
    }
  }
  return made;
}

void CFATSearchController::MarkFATStarts(int64_t s) {
  auto [it, end] = fatStarts_.equal_range(s);
  for (; it != end; ++it) {
    CFATSearchedPartitionInfo* c = it->second;
    const int64_t first = static_cast<int64_t>(c->startSector) + c->reservedSectors;
    if (s == first) {
      // The SEEN flag is set whatever the options say, because KeepCandidate counts it as
      // evidence; only the USE flag depends on the option.
      c->flags |= FCF_FAT1_SEEN | (useFirstFAT_ ? FCF_USE_FAT1 : 0);
    } else if (s == first + c->fatLength) {
      c->flags |= FCF_FAT2_SEEN | (useSecondFAT_ ? FCF_USE_FAT2 : 0);
    }
  }
  // Drops every start up to s, matched or not, which relies on sectors arriving in ascending
  // order: a start passed over can no longer be marked.
  fatStarts_.erase(fatStarts_.begin(), fatStarts_.upper_bound(s));
}

// Works back from a sub-folder's sector to the data start d for each cluster size k, as cluster 2
// is the first of the data area. With s = 10000 and dotCluster 102, k = 8 gives 9200, k = 32 gives
// 6800, and k = 128 gives -2800, which is skipped.
void CFATSearchController::InferGeometry(int64_t s, uint32_t dotCluster) {
  // A "." entry naming cluster 0 or 1 names no data cluster: no data area would put this
  // sector where it stands.
  if (dotCluster < 2) return;
  std::vector<uint8_t> unmatched;
  for (uint8_t k : kInferredClusterSizes) {
    const int64_t d = s - static_cast<int64_t>(k) * (static_cast<int64_t>(dotCluster) - 2);
    if (d < 0) continue;
    if (CFATSearchedPartitionInfo* c = FindCandidate(static_cast<uint64_t>(d), k)) {
      // The first size that agrees with a known candidate settles the sector, and no new
      // candidates are made from it.
      c->flags |= FCF_FROM_DIRECTORY;
      ++c->recordMatchCount;
      return;
    }
    unmatched.push_back(k);
  }
  const int64_t deviceSectors = DeviceSectors();
  // Nothing matched, so each possible size becomes a candidate. Only the right one tends to recur:
  // after the example above, a folder at 13200 with dotCluster 202 gives 6800 again for k = 32,
  // while k = 8 moves from 9200 to 11600.
  for (uint8_t k : unmatched) {
    const int64_t d = s - static_cast<int64_t>(k) * (static_cast<int64_t>(dotCluster) - 2);
    AddCandidate(MakeReconstructedCandidate(d, k, deviceSectors));
  }
}

void CFATSearchController::CollectEntries(ByteSpan sector, int64_t s) {
  for (size_t i = 0; i < FAT_ENTRIES_PER_SECTOR; ++i) {
    const auto entry = FATDirEntry::At(sector, i * FAT_DIR_ENTRY_SIZE);
    // The first invalid entry ends the sector, but what was collected before it stays.
    if (!entry || !IsValidFATEntry(*entry, lenientChecks_)) return;
    if (entry->IsLongName() || entry->IsDirectory()) continue;
    if (entry->IsVolumeLabel()) {
      // At the limit a sector already listed may still be updated, so its last label wins.
      if (labels_.size() < limits_.labels || labels_.count(s) != 0) labels_[s] = entry->LabelText();
      continue;
    }
    // Goes on instead of returning, since a later entry may still hold a label.
    if (evidence_.Size() >= limits_.evidence) continue;
    // Clusters count from 2, so subtracting 2 makes the first data cluster 0. The 64-bit cast
    // comes first, so an entry with cluster 0 gives -2 and does not wrap.
    evidence_.Record(ToWide(entry->ShortName()), static_cast<int64_t>(entry->FirstCluster()) - 2, s);
  }
}

// Takes the label nearest below the end of a window that starts after two FAT lengths: one cluster
// for FAT32, one sector otherwise. With root at 4080 and 8 sectors per cluster, labels in sectors
// 4080 to 4087 qualify and the highest wins.
void CFATSearchController::ApplyLabel(CFATSearchedPartitionInfo& c) const {
  const int64_t root =
      static_cast<int64_t>(c.startSector) + c.reservedSectors + 2 * static_cast<int64_t>(c.fatLength);
  const int64_t end = c.fileSystemType == FS_FAT32 ? root + c.sectorsPerCluster : root + 1;
  auto it = labels_.lower_bound(end);
  if (it == labels_.begin()) return;
  --it;
  if (it->first < root) return;
  c.volumeLabel = it->second.substr(0, FAT_CANDIDATE_LABEL_MAX);
}

void CFATSearchController::EndSearch() {
  for (auto& [sector, c] : candidates_) ApplyLabel(*c);
  labels_.clear();
}

void CFATSearchController::GetFoundPartitions(SearchedPartitionList& list) {
  for (auto& [sector, c] : candidates_) {
    if (!KeepCandidate(*c)) continue;
    c->bonusPoints = FATCandidateBonusPoints(*c);
    ConfirmBySignatures(evidence_, sink_, c.get());
    // Ownership passes to the list, in ascending order of data start. The map keeps an empty
    // pointer until the clear below, which also destroys the rejected candidates.
    list.push_back(std::move(c));
  }
  evidence_.Clear();
  fatStarts_.clear();
  candidates_.clear();
}

std::vector<const CFATSearchedPartitionInfo*> CFATSearchController::Candidates() const {
  std::vector<const CFATSearchedPartitionInfo*> out;
  for (const auto& [sector, c] : candidates_) out.push_back(c.get());
  return out;
}

CFileNode* CFATSearchController::BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device,
                                                    int32_t ordinal, const std::vector<int32_t>* includeTypes,
                                                    const std::vector<int32_t>* excludeTypes,
                                                    IDIRBuildCallback* progress) {
  const auto* candidate = dynamic_cast<const CFATSearchedPartitionInfo*>(partition);
  if (candidate == nullptr || device == nullptr) return nullptr;
  CFileSystemNode* root = nullptr;
  try {
    std::thread worker([&] {
      root = BuildTreeFromSearch(context_, progress, directorySectors_, *candidate, device, ordinal,
                                 includeTypes, excludeTypes, sink_);
    });
    // Joining at once keeps the captured references alive while the worker runs and ensures that
    // root is written before it is returned.
    worker.join();
  } catch (const std::system_error&) {
    // The thread could not be started; the caller gets null, as for a partition of another kind.
    return nullptr;
  }
  return root;
}

}  // namespace velmora
