// A lookup over the signature table that keeps its order. Most signatures stand at byte 0 of
// the sector, so the sector's first byte rules nearly all of them out; for each value of that
// byte the index keeps, in table order, the entries that can still match: those at offset 0
// whose signature starts with that byte, and every entry at another offset or with an empty
// signature. A sector is therefore offered to exactly the entries a walk of the whole table
// would offer it to, in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "raw/raw_file_analyser.h"

namespace velmora {

class SignatureIndex {
 public:
  // Rebuilds the index for `table`; the index refers to entries by position.
  void Build(const std::vector<SignatureEntry>& table);
  // Positions of the entries that may match a sector whose first byte is `firstByte`, in
  // table order.
  std::span<const uint32_t> Candidates(uint8_t firstByte) const { return lists_[firstByte]; }

  // Whether `entry` matches the 512-byte `sector`: its signature stands at its offset. An
  // entry without analyser, or whose signature would reach outside the sector, never
  // matches.
  static bool Matches(const SignatureEntry& entry, const uint8_t* sector);
  static bool CanMatch(const SignatureEntry& entry);

 private:
  std::array<std::vector<uint32_t>, 256> lists_;
};

}  // namespace velmora
