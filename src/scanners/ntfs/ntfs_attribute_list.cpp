/*
 * Turns a base record's attribute list into loaded extension records. LoadExtensionRecords fetches
 * the list value, straight from the record or cluster by cluster from the device, has it parsed
 * into entries, then reads and checks each newly named record. Accepted records go into the
 * caller's record set, so later attribute searches cover them, and a summary in the same order is
 * returned. An unreadable list or record only shortens the result.
 */
#include "scanners/ntfs/ntfs_attribute_list.h"

#include <algorithm>
#include <set>

#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_record_io.h"

namespace velmora {
namespace {

constexpr size_t kMinEntryLength = 26;
constexpr uint64_t kMaxListBytes = 256 * 1024;
// More extension records than this is no real file: a list that large is damaged.
constexpr size_t kMaxExtensionRecords = 4096;

std::optional<std::vector<uint8_t>> ReadNonResidentValue(const NtfsAttribute& a, IStorageDev& device,
                                                         const MftLayout& layout) {
  const auto size = a.RealSize();
  const auto pairs = a.MappingPairs();
  std::vector<DataRun> runs;
  // The size is checked before any cluster is read, so a damaged header cannot make the value grow
  // without bound.
  if (!size || *size > kMaxListBytes || !pairs || !DecodeMappingPairs(*pairs, runs)) return std::nullopt;
  const int64_t clusterBytes = int64_t{layout.sectorsPerCluster} * 512;
  std::vector<uint8_t> value;
  std::vector<uint8_t> cluster(static_cast<size_t>(clusterBytes));
  for (const DataRun& run : runs) {
    // Whole clusters are appended until the stored size is covered: 5000 bytes with 4096-byte
    // clusters takes two, 8192 bytes, and the resize below trims the rest.
    for (int64_t i = 0; i < run.clusterCount && value.size() < *size; ++i) {
      // The buffer is reused, so a sparse cluster must be cleared or it would repeat the previous
      // cluster's data.
      std::fill(cluster.begin(), cluster.end(), 0);
      if (!run.IsSparse()) {
        const int64_t sector = layout.partitionStart + (run.startCluster + i) * layout.sectorsPerCluster;
        if (!device.ReadSectors(cluster.data(), sector, layout.sectorsPerCluster)) return std::nullopt;
      }
      value.insert(value.end(), cluster.begin(), cluster.end());
    }
  }
  if (value.size() < *size) return std::nullopt;
  value.resize(static_cast<size_t>(*size));
  return value;
}

}  // namespace

std::vector<AttributeListEntry> ParseAttributeList(ByteSpan value) {
  std::vector<AttributeListEntry> entries;
  size_t offset = 0;
  while (offset < value.size()) {
    const auto type = ReadLE32(value, offset);
    const auto length = ReadLE16(value, offset + 4);
    const auto vcn = ReadLE64(value, offset + 8);
    const auto reference = ReadLE64(value, offset + 16);
    // The minimum length also guarantees progress: a zero length would otherwise keep the loop on
    // the same entry.
    if (!type || !length || !vcn || !reference || *length < kMinEntryLength) break;
    if (!InBounds(value.size(), offset, *length)) break;
    // The mask drops the sequence number in the top 16 bits: reference 0x0003000000000040 gives
    // record 0x40.
    entries.push_back({*type, *vcn, static_cast<int64_t>(*reference & NTFS_RECORD_NUMBER_MASK)});
    offset += *length;
  }
  return entries;
}

std::optional<std::vector<uint8_t>> ReadAttributeListValue(ByteSpan baseRecord, IStorageDev& device,
                                                           const MftLayout& layout) {
  const auto list = FindAttributeInRecord(baseRecord, NTFS_ATTR_ATTRIBUTE_LIST, 0);
  if (!list) return std::nullopt;
  if (list->IsNonResident()) {
    // The cluster buffer and the sector arithmetic need a positive cluster size; a resident list
    // does not.
    if (layout.sectorsPerCluster <= 0) return std::nullopt;
    return ReadNonResidentValue(*list, device, layout);
  }
  const auto value = list->ResidentValue();
  if (!value) return std::nullopt;
  return std::vector<uint8_t>(value->begin(), value->end());
}

std::vector<NtfsExtensionRecord> LoadExtensionRecords(NtfsFileRecordSet& records, int64_t baseRecordNumber,
                                                      IStorageDev& device, const MftLayout& layout) {
  std::vector<NtfsExtensionRecord> loaded;
  const auto value = ReadAttributeListValue(records.Base(), device, layout);
  if (!value) return loaded;
  std::set<int64_t> seen{baseRecordNumber};
  for (const AttributeListEntry& entry : ParseAttributeList(*value)) {
    if (loaded.size() >= kMaxExtensionRecords) break;
    // Several entries can name the same record. The number is marked before the read, so a failed
    // record is not tried again.
    if (!seen.insert(entry.recordNumber).second) continue;
    const auto sector = MftRecordSector(layout, entry.recordNumber);
    if (!sector) continue;
    auto image = ReadFileRecord(device, *sector, layout.recordSize);
    if (!image) continue;
    const NtfsRecordHeader header(image->bytes);
    if (!header.IsExtension()) continue;
    const uint64_t base = header.BaseReference() & NTFS_RECORD_NUMBER_MASK;
    if (baseRecordNumber >= 0 && base != static_cast<uint64_t>(baseRecordNumber)) continue;
    image->recordNumber = entry.recordNumber;
    loaded.push_back({image->sector, entry.recordNumber});
    records.AddExtension(std::move(*image));
  }
  return loaded;
}

}  // namespace velmora
