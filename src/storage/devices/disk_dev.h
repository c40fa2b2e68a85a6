// A whole disk: a block device from the machine's disk list, or a raw image file of a disk.
// Reads are bounded by the sector count that GetSectorCount fixes; until it has been called
// once, every read fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_handle.h"
#include "storage/devices/disk_descriptor_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

inline constexpr int32_t MAX_PHYSICAL_DRIVES = 32;

using DISK_GEOMETRY = platform::DiskGeometry;

class CDiskDev : public IStorageDev {
 public:
  // Opens the N-th whole disk of the machine's sorted disk list (/sys/block); any index
  // outside 0..31 or past the list gives a device that is not open.
  explicit CDiskDev(int32_t driveIndex);
  // Opens a disk by path: a raw image file (drive index -1) or a whole-disk block device
  // (drive index = its place in the disk list, -1 when it is not listed).
  explicit CDiskDev(const std::string& path);
  // Takes an already opened handle; for stand-ins in tests and for callers that opened it.
  CDiskDev(std::unique_ptr<platform::IDeviceHandle> handle, int32_t driveIndex, std::string path = {});
  ~CDiskDev() override;

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override;
  int GetDeviceType() override { return DEV_DISK; }
  virtual uint32_t GetBusType() { return busType_; }

  bool GetGeometry(DISK_GEOMETRY& geometry);
  // Fills `info` (zeroed first) with the cleaned identification strings and the bus name, and
  // stores the bus type in the device. False when the device is not open or gives nothing.
  bool QueryDeviceDescriptor(DiskDescriptorInfo& info);

  bool IsOpen() const { return handle_ != nullptr; }
  int32_t GetDriveIndex() const { return driveIndex_; }
  const std::string& GetPath() const { return path_; }
  // errno of the failed open (0 when open, or when no open was tried).
  int GetOpenError() const { return openError_; }
  // errno of the last failed read.
  int GetLastReadError() const;
  // Bytes after the last whole sector: an image file whose size is not a multiple of 512 is
  // read only up to its last whole sector. 0 for a block device or an unknown length.
  int64_t GetTrailingBytes();

 private:
  void OpenPath(const std::string& path);

  std::unique_ptr<platform::IDeviceHandle> handle_;
  uint32_t busType_ = 0;
  int32_t driveIndex_ = -1;
  int64_t sectorCount_ = 0;
  std::string path_;
  int openError_ = 0;
};

}  // namespace velmora
