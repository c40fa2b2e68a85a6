/*
 * Tests a candidate's geometry by turning each file entry's first cluster into a sector and
 * looking for a carved file of the same type there. Entries are narrowed to the candidate's range
 * by binary search, then checked one by one.
 */
#include "scan/signature_confirmation.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "scan/raw_file_info.h"

namespace velmora {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// foundStartSector + firstCluster x sectorsPerCluster, or nullopt when it does not fit.
std::optional<uint64_t> DataSector(const CSearchedPartitionInfo& candidate, const FileEvidenceEntry& entry) {
  // With foundStartSector 1000 and 8 sectors per cluster, cluster 5 gives sector 1040.
  const auto cluster = static_cast<uint64_t>(entry.firstCluster);  // recorded entries are >= 0
  const uint64_t perCluster = candidate.sectorsPerCluster;
  // Division tests the product before it can wrap; the zero test guards the division.
  if (perCluster != 0 && cluster > kMax / perCluster) return std::nullopt;
  const uint64_t offset = cluster * perCluster;
  if (offset > kMax - candidate.foundStartSector) return std::nullopt;
  return candidate.foundStartSector + offset;
}

bool Confirms(const CRawResultSet& results, const FileEvidenceEntry& entry, uint64_t sector) {
  // The result set is keyed by signed sectors, so a larger number would turn negative in the cast.
  if (sector > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  const CRawFileInfo* record = results.Find(static_cast<int64_t>(sector));
  return record != nullptr && record->typeId == entry.typeId;
}

}  // namespace

uint64_t ConfirmBySignatures(const FileEvidenceList& evidence, const CRawResultSet* results,
                             CSearchedPartitionInfo* candidate) {
  if (results == nullptr || candidate == nullptr) return 0;
  const uint64_t first = candidate->foundStartSector;
  // An end that would overflow is held at the maximum, so a huge sectorCount cannot wrap to a
  // range that looks empty.
  const uint64_t end = candidate->sectorCount > kMax - first ? kMax : first + candidate->sectorCount;
  const auto& entries = evidence.Entries();
  // The entries are in ascending order of the sector they were found in.
  auto it = std::lower_bound(
      entries.begin(), entries.end(), first,
      [](const FileEvidenceEntry& e, uint64_t s) { return static_cast<uint64_t>(e.foundAtSector) < s; });
  uint64_t added = 0;
  for (; it != entries.end() && static_cast<uint64_t>(it->foundAtSector) < end; ++it) {
    const auto sector = DataSector(*candidate, *it);
    if (sector && *sector >= first && *sector < end && Confirms(*results, *it, *sector)) ++added;
  }
  // Adds to the existing count, so a second call with the same evidence counts it again.
  candidate->signatureMatchCount += added;
  return added;
}

}  // namespace velmora
