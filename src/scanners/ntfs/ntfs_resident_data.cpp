/*
 * Fetches bytes that belong to a file's record and copies them into a caller's buffer. Both entry
 * points take the record's place from the node's NTFS properties, read the record from the device
 * again and search its attributes. A resident value is copied straight out of the record; a logged
 * utility stream that is not resident is read through its decoded runs instead. On failure the
 * result is false and the length is left unset, though a failed run read may already have written
 * part of the buffer.
 */
#include "scanners/ntfs/ntfs_resident_data.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_properties.h"
#include "scanners/ntfs/ntfs_record_io.h"

namespace velmora {
namespace {

// The cast gives null for properties of another kind, so callers need one null test for a missing
// node and for a foreign one.
CNTFSFileProperties* NtfsProperties(CFileNode* node) {
  return node != nullptr ? dynamic_cast<CNTFSFileProperties*>(node->GetProperties()) : nullptr;
}

bool CopyOut(ByteSpan value, uint8_t* buffer, size_t capacity, size_t* length) {
  // A value that does not fit is refused rather than cut, so a true result means the value is
  // complete.
  if (buffer == nullptr || value.size() > capacity) return false;
  if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
  if (length != nullptr) *length = value.size();
  return true;
}

// Reads the stream's clusters into `buffer`, stopping before a run that would pass the
// capacity; sparse runs read as zeros. Returns the bytes placed.
size_t ReadRuns(const std::vector<DataRun>& runs, IStorageDev& device, uint64_t volumeStart, int32_t spc,
                uint8_t* buffer, size_t capacity) {
  const size_t clusterBytes = static_cast<size_t>(spc) * 512;
  size_t placed = 0;
  for (const DataRun& run : runs) {
    const auto count = static_cast<uint64_t>(run.clusterCount);
    // Dividing the room left avoids a product that a damaged run length could overflow. With 10000
    // bytes left and 4096-byte clusters 2 clusters fit, so a run of 3 is refused whole.
    if (count > (capacity - placed) / clusterBytes) break;
    for (uint64_t i = 0; i < count; ++i, placed += clusterBytes) {
      uint8_t* out = buffer + placed;
      if (run.IsSparse()) {
        std::memset(out, 0, clusterBytes);
        continue;
      }
      // Run clusters count from the volume's start: with the volume at sector 1000, 8 sectors per
      // cluster and a run at cluster 5, the cluster for i = 2 begins at sector 1000 + 7 * 8 =
      // 1056.
      const auto sector =
          static_cast<int64_t>(volumeStart + (static_cast<uint64_t>(run.startCluster) + i) * spc);
      if (!device.ReadSectors(out, sector, spc)) return placed;
    }
  }
  return placed;
}

}  // namespace

bool ReadResidentData(CFileNode* node, IStorageDev& device, uint8_t* buffer, size_t capacity,
                      size_t* length) {
  CNTFSFileProperties* props = NtfsProperties(node);
  if (props == nullptr) return false;
  // The resident list names the record that holds the value (an extension record too).
  uint64_t sector = props->GetRecordSector();
  if (IDataRunList* list = props->GetDataRunList();
      list != nullptr && list->IsResident() && list->GetRunCount() > 0) {
    // In a resident list this field holds a device sector, not a cluster, so no volume start or
    // cluster size is applied.
    sector = static_cast<uint64_t>(list->GetRuns().front().startCluster);
  }
  const auto image = RereadFileRecord(device, static_cast<int64_t>(sector));
  if (!image) return false;
  for (int index = 0;; ++index) {
    const auto a = FindAttributeInRecord(image->bytes, NTFS_ATTR_DATA, index);
    if (!a) return false;
    // Named streams and values kept in clusters are passed over; the search ends with false once
    // no data attribute is left at this index.
    if (a->NameLength() != 0 || a->IsNonResident()) continue;
    const auto value = a->ResidentValue();
    return value && CopyOut(*value, buffer, capacity, length);
  }
}

bool ReadEfsStream(CFileNode* node, IStorageDev& device, uint8_t* buffer, size_t capacity, size_t* length) {
  CNTFSFileProperties* props = NtfsProperties(node);
  if (props == nullptr || buffer == nullptr) return false;
  const auto base = RereadFileRecord(device, static_cast<int64_t>(props->GetRecordSector()));
  if (!base) return false;
  NtfsFileRecordSet records(base->bytes, base->sector);
  for (const NtfsExtensionRecord& extension : props->GetExtensionRecords()) {
    // An extension that cannot be read is left out; the stream may still be found in the base
    // record or in another extension.
    if (auto image = RereadFileRecord(device, static_cast<int64_t>(extension.sector)))
      records.AddExtension(std::move(*image));
  }
  const auto found = FindAttribute(records, NTFS_ATTR_LOGGED_UTILITY_STREAM, 0);
  if (!found) return false;
  const NtfsAttribute& a = found->attribute;
  if (!a.IsNonResident()) {
    const auto value = a.ResidentValue();
    return value && CopyOut(*value, buffer, capacity, length);
  }
  uint64_t volumeStart = 0;
  int32_t spc = 0;
  const auto size = a.RealSize();
  const auto pairs = a.MappingPairs();
  std::vector<DataRun> runs;
  if (!node->GetVolumeLocation(&volumeStart, &spc) || spc <= 0 || !size || *size > capacity || !pairs ||
      !DecodeMappingPairs(*pairs, runs)) {
    return false;
  }
  // Clusters are read whole; the stream ends at its real size inside the last one.
  if (ReadRuns(runs, device, volumeStart, spc, buffer, capacity) < *size) return false;
  if (length != nullptr) *length = static_cast<size_t>(*size);
  return true;
}

}  // namespace velmora
