/*
 * Expands the stored up-case table into a character map, and computes the table's checksum and the
 * hash of an up-cased name. Both sums rotate right by one bit before adding a byte, the first in
 * 32 bits, the second in 16.
 */
#include "scanners/exfat/exfat_upcase_table.h"

namespace velmora {
namespace {

constexpr uint16_t kIdentityRunMark = 0xFFFF;
constexpr size_t kCharacters = 0x10000;

}  // namespace

uint32_t ExFATUpcaseChecksum(ByteSpan table) {
  uint32_t sum = 0;
  for (uint8_t byte : table) sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + byte;
  return sum;
}

ExFATUpcaseTable ExFATUpcaseTable::FromBytes(ByteSpan table) {
  ExFATUpcaseTable result;
  const size_t words = table.size() / 2;
  for (size_t i = 0; i < words && result.map_.size() < kCharacters; ++i) {
    const uint16_t value = ReadLE16(table, i * 2).value_or(0);
    // A mark in the last word has no count after it and is stored as a plain mapping.
    if (value == kIdentityRunMark && i + 1 < words) {
      const size_t run = ReadLE16(table, (i + 1) * 2).value_or(0);
      ++i;
      for (size_t k = 0; k < run && result.map_.size() < kCharacters; ++k) {
        // The map's size is the next character's number, so pushing it maps that character to
        // itself.
        result.map_.push_back(static_cast<char16_t>(result.map_.size()));
      }
      continue;
    }
    result.map_.push_back(static_cast<char16_t>(value));
  }
  return result;
}

uint16_t ExFATUpcaseTable::NameHash(const std::u16string& name) const {
  uint16_t hash = 0;
  for (char16_t c : name) {
    const char16_t upper = ToUpper(c);
    // Low byte first: a name whose one character up-cases to 0x41 gives 0x0041, then 0x8020.
    const uint8_t bytes[2] = {static_cast<uint8_t>(upper & 0xFF), static_cast<uint8_t>(upper >> 8)};
    for (uint8_t b : bytes) hash = static_cast<uint16_t>(((hash & 1) != 0 ? 0x8000 : 0) + (hash >> 1) + b);
  }
  return hash;
}

}  // namespace velmora
