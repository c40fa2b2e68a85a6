// VBLK: the 128-byte slots of the LDM database that hold its records. Each slot starts with
// "VBLK", a sequence number, a group number (the record's id among the slots), the slot's
// record number and the record count; the first slot of a record then carries the record
// header (flags at 18, type at 19, data length at 20) and the record's fields from 24. A
// record longer than one slot continues in slots of the same group numbered 1, 2, ..., each
// carrying 112 more bytes from its offset 16. Layout in docs/formats/ldm.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr size_t VBLK_SLOT_SIZE = 128;
inline constexpr size_t VBLK_HEADER_SIZE = 16;
inline constexpr size_t VBLK_RECORD_FIELDS_AT = 24;

struct VblkRecord {
  uint32_t sequence = 0;
  uint32_t group = 0;
  uint8_t flags = 0;
  uint8_t type = 0;
  // The whole record as the first slot lays it out: the 16-byte slot header, the record header
  // and the fields from offset 24; data length + 24 bytes.
  std::vector<uint8_t> bytes;
};

struct VblkScan {
  std::vector<VblkRecord> records;
  // What was dropped and why, for the log.
  std::vector<std::string> notes;
};

// Walks `database` in 128-byte slots and rebuilds its records: single-slot records as they
// are, multi-slot records from their continuation slots (same group, record numbers 1, 2, ...
// in database order). A record whose continuation is missing, whose parts disagree, or whose
// data length cannot fit its slots is dropped with a note.
VblkScan ReadVblkRecords(ByteSpan database);

}  // namespace velmora
