// An open device or image file as the storage classes see it: positioned reads and the few
// facts the operating system can tell about the medium. The storage layer talks only to this
// interface, so tests hand it a stand-in instead of a real disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velmora::platform {

// The drive geometry as disks report it. Cylinders is derived from the length, because the
// kernel's 16-bit cylinder count is wrong for any disk above a few gigabytes.
struct DiskGeometry {
  int64_t cylinders = 0;
  int32_t mediaType = 0;  // 11 removable media, 12 fixed media, 0 unknown
  uint32_t tracksPerCylinder = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t bytesPerSector = 0;
};

inline constexpr int32_t MEDIA_TYPE_UNKNOWN = 0;
inline constexpr int32_t MEDIA_TYPE_REMOVABLE = 11;
inline constexpr int32_t MEDIA_TYPE_FIXED = 12;

// Bus type numbers as the storage layer reports them.
inline constexpr uint32_t BUS_TYPE_UNKNOWN = 0;
inline constexpr uint32_t BUS_TYPE_SCSI = 1;
inline constexpr uint32_t BUS_TYPE_ATA = 3;
inline constexpr uint32_t BUS_TYPE_USB = 7;
inline constexpr uint32_t BUS_TYPE_SATA = 11;
inline constexpr uint32_t BUS_TYPE_SD = 12;
inline constexpr uint32_t BUS_TYPE_VIRTUAL = 14;
inline constexpr uint32_t BUS_TYPE_FILE_BACKED = 15;
inline constexpr uint32_t BUS_TYPE_NVME = 17;

// The raw identification strings of a device, uncleaned (padding as the device sent it).
struct DeviceDescriptor {
  uint32_t busType = BUS_TYPE_UNKNOWN;
  std::string vendor;
  std::string product;
  std::string revision;
  std::string serialNumber;
};

class IDeviceHandle {
 public:
  virtual ~IDeviceHandle() = default;

  // Reads exactly `length` bytes at byte `offset`. False on an error or a short read; the
  // buffer then holds whatever arrived. LastError() tells the errno of the failure (EIO for
  // a short read).
  virtual bool ReadAt(void* buffer, size_t length, uint64_t offset) = 0;
  virtual int LastError() const = 0;

  // Size in bytes: the file size of an image, BLKGETSIZE64 of a block device.
  virtual std::optional<uint64_t> GetLength() = 0;

  virtual std::optional<DiskGeometry> GetGeometry() = 0;

  // READ CAPACITY(10) sent to the device: the number of logical blocks (last LBA + 1), or 0
  // when the device gives no answer. Linux addresses the device itself, so only target 0
  // exists; any other target gives 0.
  virtual uint32_t ReadCapacity(int target) = 0;

  virtual std::optional<DeviceDescriptor> GetDescriptor() = 0;

  // True for a regular (image) file, false for a block device.
  virtual bool IsRegularFile() const = 0;
};

// Opens `path` read-only (O_RDONLY | O_CLOEXEC). On failure returns null and stores the errno
// in `*error` when `error` is not null.
std::unique_ptr<IDeviceHandle> OpenDeviceHandle(const std::string& path, int* error);

// The READ CAPACITY(10) command block: operation code 0x25, every other byte 0.
std::array<uint8_t, 10> ReadCapacity10Cdb();

// The block count from an 8-byte READ CAPACITY(10) reply: big-endian last LBA + 1; 0 when the
// reply is short. A last LBA of 0xFFFFFFFF (too large for this command) also gives 0.
uint32_t ParseReadCapacity10(std::span<const uint8_t> reply);

}  // namespace velmora::platform
