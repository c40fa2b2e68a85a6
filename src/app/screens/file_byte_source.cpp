/*
 * Serves the bytes of one file at any offset, either from a copy on disk or straight from the
 * scanned device. For the device, Open lays the file's data runs end to end as pieces ordered by
 * file offset. ReadAt finds the piece that holds an offset and walks on from there, and ReadPiece
 * fetches the covering sectors into a buffer and copies out the wanted bytes. That buffer and the
 * damage flag belong to the source, so calls on one source must not overlap.
 */
#include "app/screens/file_byte_source.h"

#include <algorithm>
#include <cstring>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/recover/copy_extents.h"
#include "filetree/recover/extent_walk.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

bool PathByteSource::Open(const QString& path) {
  file_.setFileName(path);
  return file_.open(QIODevice::ReadOnly);
}

// A negative size would turn into a huge unsigned one, and ReadAt would then accept offsets past
// the end.
uint64_t PathByteSource::Size() const { return static_cast<uint64_t>(std::max<qint64>(file_.size(), 0)); }

int64_t PathByteSource::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (offset >= Size()) return 0;
  if (!file_.seek(static_cast<qint64>(offset))) return -1;
  return file_.read(reinterpret_cast<char*>(buffer), static_cast<qint64>(count));
}

std::unique_ptr<NodeByteSource> NodeByteSource::Open(IStorageDev* device, CFileNode* node) {
  IFileProperties* properties = node != nullptr ? node->GetProperties() : nullptr;
  if (device == nullptr || properties == nullptr || node->IsFolder() || properties->GetSize() <= 0)
    return nullptr;
  if (properties->GetAttributes() & (ATTR_DIRECTORY | ATTR_COMPRESSED | ATTR_ENCRYPTED)) return nullptr;
  IDataRunList* list = properties->GetDataRunList();
  if (list == nullptr || list->IsResident()) return nullptr;
  uint64_t volumeStart = 0;
  int32_t sectorsPerCluster = 0;
  if (!node->GetVolumeLocation(&volumeStart, &sectorsPerCluster) || sectorsPerCluster <= 0) return nullptr;
  const uint64_t size = static_cast<uint64_t>(properties->GetSize());
  std::vector<Piece> pieces;
  uint64_t placed = 0;
  for (const DataRun& run : list->GetRuns()) {
    if (placed >= size) break;
    if (run.clusterCount <= 0) continue;
    // The last piece is cut to the file size: a 5000-byte file in a run of 8192 bytes gets a piece
    // of 5000.
    const uint64_t bytes = std::min(ClusterRunBytes(run.clusterCount, sectorsPerCluster), size - placed);
    const int64_t sector =
        run.IsSparse() ? -1 : VolumeClusterToSector(volumeStart, sectorsPerCluster, run.startCluster);
    pieces.push_back(Piece{placed, bytes, sector});
    placed += bytes;
  }
  // Runs that end before the size leave the rest unknown: the file is as long as its runs.
  return std::unique_ptr<NodeByteSource>(new NodeByteSource(device, placed, std::move(pieces)));
}

bool NodeByteSource::ReadPiece(const Piece& piece, uint64_t skip, uint8_t* buffer, size_t count) {
  if (piece.sector < 0) {
    std::memset(buffer, 0, count);
    return true;
  }
  // The device is read in whole sectors, so the range is widened at both ends. With 512-byte
  // sectors, skip 1000 and count 100 give firstSector 1, within 488 and sectors 2.
  const uint64_t firstSector = skip / SECTOR_SIZE;
  const uint64_t within = skip % SECTOR_SIZE;
  const uint64_t sectors = (within + count + SECTOR_SIZE - 1) / SECTOR_SIZE;
  sectors_.resize(static_cast<size_t>(sectors * SECTOR_SIZE));
  bool whole = true;
  for (uint64_t done = 0; done < sectors; done += RECOVER_SECTORS_PER_READ) {
    const int64_t step = static_cast<int64_t>(std::min<uint64_t>(RECOVER_SECTORS_PER_READ, sectors - done));
    // The &= still makes the call after an earlier step has failed, so the rest of the buffer is
    // filled too.
    whole &= ReadSectorsOrZeros(device_, sectors_.data() + done * SECTOR_SIZE,
                                piece.sector + static_cast<int64_t>(firstSector + done), step);
  }
  std::memcpy(buffer, sectors_.data() + within, count);
  return whole;
}

int64_t NodeByteSource::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (offset >= size_ || count == 0) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  // The first piece that ends after `offset`.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset, [](uint64_t at, const Piece& piece) {
    // Pieces adjoin, so their ends rise and can be searched. With pieces of 4096 and 8192 bytes,
    // offset 4096 is not below the first end, and the second piece is taken with skip 0.
    return at < piece.fileOffset + piece.bytes;
  });
  size_t copied = 0;
  for (; it != pieces_.end() && copied < count; ++it) {
    const uint64_t at = offset + copied;
    const uint64_t skip = at - it->fileOffset;
    const size_t part = static_cast<size_t>(std::min<uint64_t>(it->bytes - skip, count - copied));
    // A failed piece still counts as copied; only the flag tells, and it stays set for later
    // reads.
    if (!ReadPiece(*it, skip, buffer + copied, part)) damaged_ = true;
    copied += part;
  }
  return static_cast<int64_t>(copied);
}

}  // namespace velmora
