/*
 * Filters file entries by name extension and keeps those with a known type sorted by sector.
 * Record checks the numbers, takes the extension, asks the lookup for its type and inserts the
 * entry.
 */
#include "scan/file_evidence_list.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

constexpr size_t kMaxExtensionLength = 4;
constexpr int32_t kMaxTypeId = 0xFFFF;  // type numbers are stored in 16 bits

}  // namespace

FileEvidenceList::FileEvidenceList(ExtensionTypeLookup lookup) : lookup_(std::move(lookup)) {}

std::optional<std::wstring_view> FileEvidenceList::ExtensionOf(std::wstring_view name) {
  const size_t dot = name.rfind(L'.');
  // "a.tar.gz" gives "gz", while ".bat" and a name without a dot give nothing.
  if (dot == std::wstring_view::npos || dot == 0) return std::nullopt;
  const std::wstring_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > kMaxExtensionLength) return std::nullopt;
  return extension;
}

bool FileEvidenceList::Record(std::wstring_view name, int64_t firstCluster, int64_t foundAtSector) {
  if (firstCluster < 0 || foundAtSector < 0 || !lookup_) return false;
  const auto extension = ExtensionOf(name);
  if (!extension) return false;
  const int32_t typeId = lookup_(*extension);
  // Checked before the cast to 16 bits, which would turn 65537 into type 1.
  if (typeId <= 0 || typeId > kMaxTypeId) return false;
  const FileEvidenceEntry entry{static_cast<uint16_t>(typeId), firstCluster, foundAtSector};
  // Controllers find entries in ascending sector order, so this is almost always the end.
  auto at = entries_.end();
  // Equal sectors append too; in 10, 20, 30 a late 20 goes just before 30.
  if (!entries_.empty() && entries_.back().foundAtSector > foundAtSector) {
    at =
        std::upper_bound(entries_.begin(), entries_.end(), foundAtSector,
                         [](int64_t sector, const FileEvidenceEntry& e) { return sector < e.foundAtSector; });
  }
  entries_.insert(at, entry);
  return true;
}

}  // namespace velmora
