// A lookup over the signature table that keeps its order. Most signatures stand at byte 0 of
// the sector, so the sector's first byte rules nearly all of them out; for each value of that
// byte the index keeps, in table order, the entries that can still match: those at offset 0
// whose signature starts with that byte, and every entry at another offset or with an empty
// signature. A sector is therefore offered to exactly the entries a walk of the whole table
// would offer it to, in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

// One entry as the per-sector walk tests it: the signature's first byte is compared before
// the rest, so most entries cost one byte comparison. Points into the table's strings, so
// the table must not change while the index is used.
struct SignatureProbe {
  uint32_t position;     // index of the entry in the table
  uint32_t offset;       // where the signature stands in the sector
  uint32_t length;       // signature bytes; 0 matches every sector
  uint8_t first;         // the signature's first byte (unused when length is 0)
  const uint8_t* bytes;  // the signature

  bool Matches(const uint8_t* sector) const {
    if (length == 0) return true;
    return sector[offset] == first && std::memcmp(sector + offset + 1, bytes + 1, length - 1) == 0;
  }
};

class SignatureIndex {
 public:
  // Rebuilds the index for `table`.
  void Build(const std::vector<SignatureEntry>& table);
  // The entries that may match a sector whose first byte is `firstByte`, in table order.
  std::span<const SignatureProbe> Candidates(uint8_t firstByte) const { return lists_[firstByte]; }
  // The same for a whole 512-byte sector, with the entries at other offsets left out when
  // the sector's byte at none of those offsets starts one of them: most sectors are then
  // offered only to the few entries at offset 0 that share their first byte. Entries that
  // are left out could not have matched, so the order of those offered is unchanged.
  std::span<const SignatureProbe> Candidates(const uint8_t* sector) const {
    if (anyMatchesAll_) return lists_[sector[0]];
    for (const OffsetFilter& filter : filters_) {
      if (filter.firstBytes[sector[filter.offset]]) return lists_[sector[0]];
    }
    return atStart_[sector[0]];
  }

  // Whether `entry` matches the 512-byte `sector`: its signature stands at its offset. An
  // entry without analyser, or whose signature would reach outside the sector, never
  // matches.
  static bool Matches(const SignatureEntry& entry, const uint8_t* sector);
  static bool CanMatch(const SignatureEntry& entry);

 private:
  // The first bytes of the entries that stand at one offset other than 0.
  struct OffsetFilter {
    uint32_t offset = 0;
    std::array<bool, 256> firstBytes{};
  };

  void AddToFilter(const SignatureProbe& probe);

  std::array<std::vector<SignatureProbe>, 256> lists_;
  std::array<std::vector<SignatureProbe>, 256> atStart_;  // lists_ without the other offsets
  std::vector<OffsetFilter> filters_;
  bool anyMatchesAll_ = false;  // an entry with an empty signature matches every sector
};

}  // namespace velmora
