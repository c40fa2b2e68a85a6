/*
 * Serves sector reads from a container's media by turning them into byte reads, one at a time
 * under a lock.
 */
#include "storage/container_dev.h"

#include <utility>

namespace velmora {

CContainerDev::CContainerDev(ContainerKind kind, int64_t mediaBytes, std::vector<std::string> files)
    : kind_(kind),
      mediaBytes_(mediaBytes < 0 ? 0 : mediaBytes),
      sectorCount_(mediaBytes_ / SECTOR_SIZE),
      files_(std::move(files)) {}

bool CContainerDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (buffer == nullptr || start < 0 || count <= 0 || start >= sectorCount_) return false;
  // A read crossing the end is shortened: with 100 sectors, 8 from sector 96 become 4, and this
  // call does not fill the buffer's rest.
  if (count > sectorCount_ - start) count = sectorCount_ - start;
  std::lock_guard<std::mutex> hold(lock_);
  return ReadBytes(buffer, static_cast<size_t>(count * SECTOR_SIZE),
                   static_cast<uint64_t>(start * SECTOR_SIZE));
}

}  // namespace velmora
