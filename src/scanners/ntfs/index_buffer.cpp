/*
 * Recognises an NTFS folder index buffer, finds the one folder its entries agree on, and turns the
 * buffer's VCN into a sector of the volume. Parsing and mapping are separate steps: the VCN from
 * ParseIndexBuffer has meaning for IndexBufferVolumeSector only together with the runs of that
 * same folder. Neither step keeps state, and both answer nullopt rather than a partial result.
 */
#include "scanners/ntfs/index_buffer.h"

#include <algorithm>
#include <cstring>

#include "scanners/ntfs/mft_record.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

constexpr size_t kHeaderOffset = 24;  // the index header inside the buffer
constexpr size_t kEntryKeyOffset = 16;
constexpr uint16_t kLastEntry = 0x02;
constexpr size_t kMinEntry = 16;

}  // namespace

bool HasIndexBufferSignature(ByteSpan bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "INDX", 4) == 0;
}

std::optional<IndexBufferFacts> ParseIndexBuffer(ByteSpan bytes) {
  if (bytes.size() < NTFS_INDEX_BUFFER_SIZE || !HasIndexBufferSignature(bytes)) return std::nullopt;
  std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + NTFS_INDEX_BUFFER_SIZE);
  ApplyFixups(copy);  // the same update-sequence scheme as file records; torn buffers stay as read
  const ByteSpan buffer(copy);
  const auto vcn = ReadLE64(buffer, 16);
  const auto entriesOffset = ReadLE32(buffer, kHeaderOffset);
  const auto indexLength = ReadLE32(buffer, kHeaderOffset + 4);
  if (!vcn || !entriesOffset || !indexLength) return std::nullopt;
  // Both header values count from the header at byte 24, not from the buffer's start: an entries
  // offset of 40 puts the first entry at byte 64. Capping the end at 4096 keeps an oversized index
  // length from leading the walk out of the copy.
  const size_t end = std::min<size_t>(NTFS_INDEX_BUFFER_SIZE, kHeaderOffset + size_t{*indexLength});
  size_t at = kHeaderOffset + size_t{*entriesOffset};
  std::optional<int64_t> folder;
  while (at + kMinEntry <= end) {
    const uint16_t length = ReadLE16(buffer, at + 8).value_or(0);
    const uint16_t keyLength = ReadLE16(buffer, at + 10).value_or(0);
    const uint16_t flags = ReadLE16(buffer, at + 12).value_or(0);
    // The minimum of 16 also makes each pass advance, so a zero length cannot loop forever.
    if (length < kMinEntry || length > end - at) return std::nullopt;
    if (flags & kLastEntry) break;
    if (keyLength < 8 || kEntryKeyOffset + keyLength > length) return std::nullopt;
    // The key opens with the parent's file reference; the mask keeps its record number and drops
    // the sequence number above it.
    const auto parent =
        static_cast<int64_t>(ReadLE64(buffer, at + kEntryKeyOffset).value_or(0) & NTFS_RECORD_NUMBER_MASK);
    if (folder && *folder != parent) return std::nullopt;
    folder = parent;
    at += length;
  }
  if (!folder) return std::nullopt;
  return IndexBufferFacts{*folder, *vcn};
}

std::optional<int64_t> IndexBufferVolumeSector(const std::vector<DataRun>& runs, int32_t sectorsPerCluster,
                                               uint64_t vcn) {
  if (sectorsPerCluster <= 0 || vcn > (uint64_t{1} << 48)) return std::nullopt;
  const int64_t clusterBytes = int64_t{sectorsPerCluster} * 512;
  // With 8 sectors per cluster, VCN 5 is byte 20480, the start of cluster 5. With 16, VCN 8 is
  // byte 4096, sector 8 of cluster 0. The 2^48 limit above keeps the product within 2^60.
  const int64_t unit = clusterBytes <= static_cast<int64_t>(NTFS_INDEX_BUFFER_SIZE) ? clusterBytes : 512;
  const int64_t byte = static_cast<int64_t>(vcn) * unit;
  int64_t cluster = byte / clusterBytes;
  const int64_t sectorInCluster = (byte % clusterBytes) / 512;
  for (const DataRun& run : runs) {
    if (cluster >= run.clusterCount) {
      cluster -= run.clusterCount;
      continue;
    }
    if (run.IsSparse()) return std::nullopt;
    const auto sector = CheckedMul(run.startCluster + cluster, int64_t{sectorsPerCluster});
    if (!sector) return std::nullopt;
    return *sector + sectorInCluster;
  }
  return std::nullopt;
}

}  // namespace velmora
