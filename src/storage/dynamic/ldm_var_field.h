// The variable-length fields of LDM VBLK records. A variable number is a length byte n and n
// bytes, most significant first; a variable string is a length byte and that many characters.
// The reader walks one record's bytes and never reads past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/devices/byte_reader.h"

namespace velmora {

class LdmFieldReader {
 public:
  explicit LdmFieldReader(ByteSpan record, size_t offset = 0) : data_(record), at_(offset) {}

  // A length of 0, above 64 or past the record gives -1 and consumes the length byte only.
  // Numbers wider than 8 bytes keep their low 64 bits.
  int64_t VarNumber();
  // A length of 0 or past the record gives "" and consumes the length byte only; the text is
  // cut to `maxChars` (the fixed fields that receive it).
  std::string VarString(size_t maxChars = 127);
  // One byte; 0 past the end (and the reader is then marked short).
  uint8_t Byte();
  // A fixed-width big-endian number; 0 past the end.
  uint64_t BE64();
  // `count` bytes, or what is left.
  ByteSpan Bytes(size_t count);
  void Skip(size_t count);

  // True once a read ran past the record's end.
  bool Short() const { return short_; }
  size_t Offset() const { return at_; }

 private:
  ByteSpan data_;
  size_t at_;
  bool short_ = false;
};

}  // namespace velmora
