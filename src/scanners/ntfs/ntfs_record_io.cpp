/*
 * Both functions read one file record into a buffer that travels with the returned image, run
 * PrepareFileRecord on it and take the record number when the header gives one. The first takes
 * the caller's size as it stands, while the second reads a longer span and cuts it to the size the
 * header states. A bad argument, a failed read or a failed preparation gives nullopt, never a
 * half-filled image.
 */
#include "scanners/ntfs/ntfs_record_io.h"

#include <algorithm>
#include <vector>

#include "scanners/ntfs/mft_record.h"

namespace velmora {
namespace {

constexpr int64_t kRereadSectors = 16;
constexpr int64_t kMinRecordSectors = 2;
constexpr uint32_t kDefaultRecordSize = 1024;

}  // namespace

std::optional<NtfsRecordImage> ReadFileRecord(IStorageDev& device, int64_t sector, int32_t recordSize) {
  if (sector < 0 || recordSize < 512 || recordSize % 512 != 0) return std::nullopt;
  NtfsRecordImage image;
  image.bytes.resize(static_cast<size_t>(recordSize));
  image.sector = static_cast<uint64_t>(sector);
  if (!device.ReadSectors(image.bytes.data(), sector, recordSize / 512)) return std::nullopt;
  if (!PrepareFileRecord(image.bytes)) return std::nullopt;
  if (const auto number = NtfsRecordHeader(image.bytes).RecordNumber()) image.recordNumber = *number;
  return image;
}

std::optional<NtfsRecordImage> RereadFileRecord(IStorageDev& device, int64_t sector) {
  if (sector < 0) return std::nullopt;
  const int64_t available = device.GetSectorCount() - sector;
  const int64_t count = std::min(kRereadSectors, available);
  // With 5 sectors left before the device's end the count is 5; with 1 left not even a 1024-byte
  // record fits, and nothing is read.
  if (count < kMinRecordSectors) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(count * 512));
  if (!device.ReadSectors(bytes.data(), sector, count)) return std::nullopt;
  uint32_t size = NtfsRecordHeader(bytes).BytesAllocated();
  // The header has not been validated at this point, so its size is only a hint. A power of two
  // shares no bit with its predecessor: 4096 passes, 3072 does not. The upper bound means the
  // resize below can only shrink the buffer, never pad the record with zeros.
  const bool plausible = size >= kDefaultRecordSize && size <= bytes.size() && (size & (size - 1)) == 0;
  if (!plausible) size = kDefaultRecordSize;
  bytes.resize(size);
  NtfsRecordImage image;
  image.sector = static_cast<uint64_t>(sector);
  image.bytes = std::move(bytes);
  if (!PrepareFileRecord(image.bytes)) return std::nullopt;
  if (const auto number = NtfsRecordHeader(image.bytes).RecordNumber()) image.recordNumber = *number;
  return image;
}

}  // namespace velmora
