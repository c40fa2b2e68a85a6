#include "raw/signature_index.h"

#include <algorithm>
#include <cstring>

#include "storage/devices/storage_dev.h"

namespace velmora {

bool SignatureIndex::CanMatch(const SignatureEntry& entry) {
  if (entry.analyser == nullptr || entry.offset < 0) return false;
  return entry.signature.size() <= static_cast<size_t>(SECTOR_SIZE - entry.offset);
}

bool SignatureIndex::Matches(const SignatureEntry& entry, const uint8_t* sector) {
  if (!CanMatch(entry)) return false;
  const size_t size = entry.signature.size();
  return size == 0 || std::memcmp(sector + entry.offset, entry.signature.data(), size) == 0;
}

void SignatureIndex::AddToFilter(const SignatureProbe& probe) {
  // Tested first because `first` is only a placeholder for an empty signature and must not enter a
  // filter.
  if (probe.length == 0) {
    anyMatchesAll_ = true;
    return;
  }
  auto filter = std::find_if(filters_.begin(), filters_.end(),
                             [&](const OffsetFilter& f) { return f.offset == probe.offset; });
  if (filter == filters_.end()) filter = filters_.insert(filters_.end(), OffsetFilter{probe.offset, {}});
  filter->firstBytes[probe.first] = true;
}

void SignatureIndex::Build(const std::vector<SignatureEntry>& table) {
  for (auto& list : lists_) list.clear();
  for (auto& list : atStart_) list.clear();
  filters_.clear();
  anyMatchesAll_ = false;
  for (size_t i = 0; i < table.size(); ++i) {
    const SignatureEntry& entry = table[i];
    if (!CanMatch(entry)) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry.signature.data());
    const SignatureProbe probe{static_cast<uint32_t>(i), static_cast<uint32_t>(entry.offset),
                               static_cast<uint32_t>(entry.signature.size()),
                               entry.signature.empty() ? uint8_t{0} : bytes[0], bytes};
    if (entry.offset == 0 && !entry.signature.empty()) {
      lists_[bytes[0]].push_back(probe);
      atStart_[bytes[0]].push_back(probe);
    } else {
      // Entries go into the lists as the table is walked, which keeps table order. With "P" at
      // offset 0, a signature at offset 257 and another "P" at 0, the full list for "P" holds
      // positions 0, 1, 2 and the short one 0, 2.
      for (auto& list : lists_) list.push_back(probe);
      AddToFilter(probe);
    }
  }
}

}  // namespace velmora
