// A volume opened by path: a partition block device, a mapped (decrypted) volume, or an image
// file of a single volume. It passes every read to the system without bounds of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_handle.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class CVolumeDevice : public IStorageDev {
 public:
  explicit CVolumeDevice(const std::string& path);
  // Linux has no drive letters: the letter is kept for callers that pass it around, but no
  // device is opened, so the result is never open. Volumes are opened by path instead.
  explicit CVolumeDevice(char driveLetter);
  explicit CVolumeDevice(std::unique_ptr<platform::IDeviceHandle> handle);
  ~CVolumeDevice() override;

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  // The override when set, else the volume's length / 512; 0 when not open.
  int64_t GetSectorCount() override;
  int GetDeviceType() override { return DEV_VOLUME; }
  // Closes an open handle first; true when the path opened.
  virtual bool Open(const std::string& path);
  virtual bool Close();

  // Media type of the geometry (11 removable, 12 fixed); 0 when not open or unknown.
  int GetMediaType();

  // A non-zero override replaces the size the system reports (an unlocked encrypted volume
  // is smaller than the partition that holds it).
  void SetSectorCountOverride(int64_t sectors) { sectorCountOverride_ = sectors; }
  int64_t GetSectorCountOverride() const { return sectorCountOverride_; }
  char GetDriveLetter() const { return driveLetter_; }
  bool IsOpen() const { return handle_ != nullptr; }
  int GetOpenError() const { return openError_; }
  int GetLastReadError() const { return handle_ != nullptr ? handle_->LastError() : 0; }
  // Bytes after the last whole sector of a volume image; 0 for a block device.
  int64_t GetTrailingBytes();

 private:
  int64_t sectorCountOverride_ = 0;
  std::unique_ptr<platform::IDeviceHandle> handle_;
  char driveLetter_ = 0;
  int openError_ = 0;
};

}  // namespace velmora
