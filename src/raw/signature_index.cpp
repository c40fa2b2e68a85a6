#include "raw/signature_index.h"

#include <cstring>

#include "storage/storage_dev.h"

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

void SignatureIndex::Build(const std::vector<SignatureEntry>& table) {
  for (auto& list : lists_) list.clear();
  for (size_t i = 0; i < table.size(); ++i) {
    const SignatureEntry& entry = table[i];
    if (!CanMatch(entry)) continue;
    const auto position = static_cast<uint32_t>(i);
    if (entry.offset == 0 && !entry.signature.empty()) {
      lists_[static_cast<uint8_t>(entry.signature[0])].push_back(position);
    } else {
      for (auto& list : lists_) list.push_back(position);
    }
  }
}

}  // namespace velmora
