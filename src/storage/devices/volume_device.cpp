/*
 * Reads a volume through one platform handle, turning sector numbers into byte offsets. The handle
 * comes from Open or from the constructor that takes one; while it is null, reads fail and the
 * size queries return 0.
 */
#include "storage/devices/volume_device.h"

#include <utility>

namespace velmora {

CVolumeDevice::CVolumeDevice(const std::string& path) { Open(path); }

CVolumeDevice::CVolumeDevice(char driveLetter) : driveLetter_(driveLetter) {}

CVolumeDevice::CVolumeDevice(std::unique_ptr<platform::IDeviceHandle> handle) : handle_(std::move(handle)) {}

CVolumeDevice::~CVolumeDevice() = default;

bool CVolumeDevice::Open(const std::string& path) {
  // The old handle goes first, so a failed open leaves the volume closed, not on its former path.
  Close();
  handle_ = platform::OpenDeviceHandle(path, &openError_);
  if (handle_ != nullptr) openError_ = 0;
  return handle_ != nullptr;
}

bool CVolumeDevice::Close() {
  handle_.reset();
  return true;
}

bool CVolumeDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (handle_ == nullptr) return false;
  // No bound of our own, but the byte offset and size must be representable.
  if (start < 0 || count < 0 || start > INT64_MAX / SECTOR_SIZE || count > INT64_MAX / SECTOR_SIZE)
    return false;
  return handle_->ReadAt(buffer, static_cast<size_t>(count) * SECTOR_SIZE,
                         static_cast<uint64_t>(start) * SECTOR_SIZE);
}

int64_t CVolumeDevice::GetSectorCount() {
  if (handle_ == nullptr) return 0;
  // The override changes only the reported count; ReadSectors does not consult it.
  if (sectorCountOverride_ != 0) return sectorCountOverride_;
  const std::optional<uint64_t> length = handle_->GetLength();
  // A partial last sector is dropped: with 512-byte sectors, 1300 bytes count as 2, and
  // GetTrailingBytes reports the other 276.
  return length ? static_cast<int64_t>(*length / SECTOR_SIZE) : 0;
}

int CVolumeDevice::GetMediaType() {
  if (handle_ == nullptr) return platform::MEDIA_TYPE_UNKNOWN;
  const std::optional<platform::DiskGeometry> g = handle_->GetGeometry();
  return g ? g->mediaType : platform::MEDIA_TYPE_UNKNOWN;
}

int64_t CVolumeDevice::GetTrailingBytes() {
  if (handle_ == nullptr) return 0;
  const std::optional<uint64_t> length = handle_->GetLength();
  return length ? static_cast<int64_t>(*length % SECTOR_SIZE) : 0;
}

}  // namespace velmora
