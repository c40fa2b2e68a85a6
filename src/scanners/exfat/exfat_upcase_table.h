// The exFAT up-case table: how the volume maps each UTF-16 character to its upper case, for
// comparing names without regard to case. On disk it is a list of 16-bit characters, the
// mapping of character 0, 1, 2, ... in order, where the mark 0xFFFF followed by a count n
// stands for n characters that map to themselves. The root directory's up-case entry (type
// 0x82) gives its cluster, its length and a 32-bit checksum of its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/devices/byte_reader.h"

namespace velmora {

// The longest table the reader accepts: 65,535 characters, 2 bytes each.
inline constexpr uint64_t EXFAT_UPCASE_MAX_BYTES = 131070;

// The up-case table's checksum: s = (s rotated right by one bit) + byte, over every byte.
uint32_t ExFATUpcaseChecksum(ByteSpan table);

class ExFATUpcaseTable {
 public:
  // Expands the on-disk form; an odd length drops the last byte, a run past 0xFFFF
  // characters is cut there. Characters the table does not reach map to themselves.
  static ExFATUpcaseTable FromBytes(ByteSpan table);

  char16_t ToUpper(char16_t c) const { return c < map_.size() ? map_[c] : c; }
  // The 16-bit name hash of the stream entry, over the up-cased name.
  uint16_t NameHash(const std::u16string& name) const;
  // Characters the table maps (identity runs included).
  size_t Size() const { return map_.size(); }

 private:
  std::vector<char16_t> map_;
};

}  // namespace velmora
