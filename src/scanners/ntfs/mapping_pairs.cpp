/*
 * Checks and decodes the packed run lists of NTFS attributes. MappingPairsAreWellFormed looks only
 * at the shape of the headers, while DecodeMappingPairs reads the fields, adds up the relative
 * offsets and checks each run against the cluster limit. The two differ in strictness: the check
 * wants a terminating zero and fields of at most 4 bytes, the decoder accepts 8 bytes and a list
 * that stops at the end of the data.
 */
#include "scanners/ntfs/mapping_pairs.h"

#include <optional>

#include "filetree/data_run_list.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

constexpr size_t kMaxFieldSize = 8;
constexpr size_t kMaxValidatedFieldSize = 4;

// `size` little-endian bytes at `offset`, unsigned.
std::optional<uint64_t> ReadField(ByteSpan bytes, size_t offset, size_t size) {
  if (!InBounds(bytes.size(), offset, size)) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// Sign-extends a field of 1 to 7 bytes from its top bit; 8 bytes are taken as they are.
int64_t SignExtend(uint64_t value, size_t size) {
  if (size == 0 || size >= kMaxFieldSize) return static_cast<int64_t>(value);
  const uint64_t signBit = uint64_t{1} << (8 * size - 1);
  // Sets the bits above the field: the one-byte value 0xF0 has its top bit 0x80 set and becomes
  // -16.
  if ((value & signBit) != 0) value |= ~((signBit << 1) - 1);
  return static_cast<int64_t>(value);
}

}  // namespace

bool MappingPairsAreWellFormed(ByteSpan bytes) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    const uint8_t header = bytes[offset];
    if (header == 0) return true;
    const size_t lengthSize = header & 0x0F;
    const size_t offsetSize = header >> 4;
    if (lengthSize > kMaxValidatedFieldSize || offsetSize > kMaxValidatedFieldSize) return false;
    // Field bytes are skipped unread. A field that runs past the end leaves the loop without
    // having met a zero header, and so fails.
    offset += 1 + lengthSize + offsetSize;
  }
  return false;
}

bool DecodeMappingPairs(ByteSpan bytes, std::vector<DataRun>& runs, int64_t clusterLimit) {
  // Runs collect here first, so a bad run late in the list leaves the caller's vector as it was.
  std::vector<DataRun> decoded;
  int64_t current = 0;
  size_t offset = 0;
  while (offset < bytes.size() && bytes[offset] != 0) {
    const size_t lengthSize = bytes[offset] & 0x0F;
    const size_t offsetSize = bytes[offset] >> 4;
    if (lengthSize == 0 || lengthSize > kMaxFieldSize || offsetSize > kMaxFieldSize) return false;
    const auto length = ReadField(bytes, offset + 1, lengthSize);
    const auto delta = ReadField(bytes, offset + 1 + lengthSize, offsetSize);
    if (!length || !delta) return false;
    if (*length == 0 || *length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    const auto count = static_cast<int64_t>(*length);
    DataRun run{SPARSE_RUN, count};
    // The bytes 21 18 34 56 11 08 F0 00 give 24 clusters at 22068 (0x5634), then 8 clusters at
    // 22068 - 16 = 22052. A sparse run leaves `current` alone, so the next offset still counts
    // from the last run that had a position.
    if (offsetSize != 0) {
      const auto next = CheckedAdd(current, SignExtend(*delta, offsetSize));
      if (!next || *next < 0) return false;
      current = *next;
      const auto end = CheckedAdd(current, count);
      if (!end || *end > clusterLimit) return false;
      run.startCluster = current;
    }
    decoded.push_back(run);
    offset += 1 + lengthSize + offsetSize;
  }
  runs.insert(runs.end(), decoded.begin(), decoded.end());
  return true;
}

bool DecodeMappingPairs(ByteSpan bytes, IDataRunList& list, int64_t clusterLimit) {
  std::vector<DataRun> runs;
  if (!DecodeMappingPairs(bytes, runs, clusterLimit)) return false;
  for (const DataRun& run : runs) list.AddRun(run);
  return true;
}

}  // namespace velmora
