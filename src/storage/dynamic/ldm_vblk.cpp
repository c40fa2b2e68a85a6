#include "storage/dynamic/ldm_vblk.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

constexpr size_t kContinuationPayload = VBLK_SLOT_SIZE - VBLK_HEADER_SIZE;  // 112

struct Slot {
  uint32_t sequence;
  uint32_t group;
  uint16_t number;
  uint16_t count;
  ByteSpan bytes;
};

std::string Describe(const Slot& slot) {
  return "VBLK group " + std::to_string(slot.group) + " (sequence " + std::to_string(slot.sequence) + ")";
}

}  // namespace

VblkScan ReadVblkRecords(ByteSpan database) {
  static constexpr std::array<uint8_t, 4> kMagic = {'V', 'B', 'L', 'K'};
  VblkScan scan;
  std::vector<Slot> firsts;
  std::vector<Slot> continuations;
  for (size_t at = 0; InBounds(database.size(), at, VBLK_SLOT_SIZE); at += VBLK_SLOT_SIZE) {
    const ByteSpan bytes = database.subspan(at, VBLK_SLOT_SIZE);
    if (!BytesEqual(bytes, 0, kMagic)) continue;
    const std::span<const uint8_t, VBLK_SLOT_SIZE> fields = bytes.first<VBLK_SLOT_SIZE>();
    const Slot slot{FieldBE<uint32_t, 4>(fields), FieldBE<uint32_t, 8>(fields), FieldBE<uint16_t, 12>(fields),
                    FieldBE<uint16_t, 14>(fields), bytes};
    if (slot.group == 0 || slot.count == 0) continue;
    if (slot.number == 0) {
      firsts.push_back(slot);
    } else if (slot.count > 1) {
      continuations.push_back(slot);
    }
  }

  for (const Slot& first : firsts) {
    const uint32_t dataLength = ReadBE32(first.bytes, 20).value_or(0);
    // The record can be no longer than its slots carry.
    const uint64_t capacity = VBLK_SLOT_SIZE + uint64_t{kContinuationPayload} * (first.count - 1u);
    const uint64_t size = uint64_t{dataLength} + VBLK_RECORD_FIELDS_AT;
    if (size > capacity) {
      scan.notes.push_back(Describe(first) + ": data length " + std::to_string(dataLength) +
                           " does not fit its " + std::to_string(first.count) + " slots; record dropped");
      continue;
    }
    VblkRecord record;
    record.sequence = first.sequence;
    record.group = first.group;
    record.flags = first.bytes[18];
    record.type = first.bytes[19];
    record.bytes.assign(size, 0);
    const size_t head = std::min<size_t>(size, VBLK_SLOT_SIZE);
    std::copy_n(first.bytes.begin(), head, record.bytes.begin());
    size_t filled = head;
    uint16_t expected = 1;
    for (const Slot& part : continuations) {
      if (filled >= size || expected >= first.count) break;
      if (part.group != first.group || part.number != expected) continue;
      if (part.count != first.count) break;
      const size_t take = std::min(kContinuationPayload, size - filled);
      std::copy_n(part.bytes.begin() + VBLK_HEADER_SIZE, take,
                  record.bytes.begin() + static_cast<ptrdiff_t>(filled));
      filled += take;
      ++expected;
    }
    if (filled < size || expected != first.count) {
      scan.notes.push_back(Describe(first) + ": " + std::to_string(expected) + " of " +
                           std::to_string(first.count) + " parts found; record dropped");
      continue;
    }
    scan.records.push_back(std::move(record));
  }
  return scan;
}

}  // namespace velmora
