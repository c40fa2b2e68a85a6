/*
 * Serves image files and block devices through one read-only handle. OpenDeviceHandle classifies
 * the path first and opens it only if it can hold sectors; the handle then keeps the descriptor,
 * whether it is a regular file, and the sysfs name. That flag picks the source of each fact: fstat
 * and made-up geometry for an image, ioctl calls and sysfs for a device. Only ReadAt sets the
 * error that LastError returns, so a failed query for length or geometry leaves it as it was.
 */
#include "platform/device_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/block_devices.h"

namespace velmora::platform {
namespace {

// Heads and sectors per track of the geometry we make up where the medium has none (image
// files, and block devices whose driver does not answer HDIO_GETGEO, such as loop devices).
constexpr uint32_t kSyntheticHeads = 255;
constexpr uint32_t kSyntheticSectorsPerTrack = 63;
// In milliseconds, the unit of the sg_io_hdr_t timeout field.
constexpr unsigned kReadCapacityTimeoutMs = 4000;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class LinuxDeviceHandle : public IDeviceHandle {
 public:
  // Takes over `fd`, which must be open: the destructor closes it without a check. Copying is
  // deleted so that it is not closed twice.
  LinuxDeviceHandle(int fd, std::string path, bool regular, std::string sysfsName)
      : fd_(fd), path_(std::move(path)), regular_(regular), sysfsName_(std::move(sysfsName)) {}
  ~LinuxDeviceHandle() override { ::close(fd_); }
  LinuxDeviceHandle(const LinuxDeviceHandle&) = delete;
  LinuxDeviceHandle& operator=(const LinuxDeviceHandle&) = delete;

  bool ReadAt(void* buffer, size_t length, uint64_t offset) override {
    // pread takes a signed offset, so a larger value would turn negative in the cast. The length
    // limit keeps the byte count within what ssize_t can return.
    if (offset > static_cast<uint64_t>(LLONG_MAX) || length > static_cast<size_t>(SSIZE_MAX)) {
      lastError_ = EINVAL;
      return false;
    }
    ssize_t got;
    do {
      got = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      lastError_ = errno;
      return false;
    }
    // The kernel reports no error when a read runs over the end. Asking for 512 bytes where 256
    // are left gets 256, and EIO is set here because errno says nothing.
    if (static_cast<size_t>(got) != length) {
      lastError_ = EIO;
      return false;
    }
    lastError_ = 0;
    return true;
  }

  int LastError() const override { return lastError_; }

  std::optional<uint64_t> GetLength() override {
    // BLKGETSIZE64 works on block devices only, so the size of an image comes from fstat.
    if (regular_) {
      struct stat st {};
      if (::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
      return static_cast<uint64_t>(st.st_size);
    }
    uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
    return bytes;
  }

  std::optional<DiskGeometry> GetGeometry() override {
    const std::optional<uint64_t> length = GetLength();
    if (!length) return std::nullopt;
    DiskGeometry g;
    g.tracksPerCylinder = kSyntheticHeads;
    g.sectorsPerTrack = kSyntheticSectorsPerTrack;
    g.bytesPerSector = 512;
    g.mediaType = MEDIA_TYPE_FIXED;
    if (!regular_) {
      struct hd_geometry geo {};
      // Zero heads or sectors are refused even when the call succeeds, because they would make
      // cylinderBytes zero and the division below would fail.
      if (::ioctl(fd_, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
        g.tracksPerCylinder = geo.heads;
        g.sectorsPerTrack = geo.sectors;
      }
      int sectorSize = 0;
      if (::ioctl(fd_, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0) {
        g.bytesPerSector = static_cast<uint32_t>(sectorSize);
      }
      // When the sysfs name is unknown the answer is false, and the medium stays marked as fixed.
      if (IsRemovable(sysfsName_)) g.mediaType = MEDIA_TYPE_REMOVABLE;
    }
    // The cast makes the product 64 bits wide. With 255 heads, 63 sectors and 512 bytes a cylinder
    // has 8225280 bytes, so an image of 1000000000 bytes has 121 cylinders. The remainder is
    // dropped, and an image smaller than one cylinder gives 0.
    const uint64_t cylinderBytes =
        static_cast<uint64_t>(g.tracksPerCylinder) * g.sectorsPerTrack * g.bytesPerSector;
    g.cylinders = static_cast<int64_t>(*length / cylinderBytes);
    return g;
  }

  uint32_t ReadCapacity(int target) override {
    if (regular_ || target != 0) return 0;
    const std::array<uint8_t, 10> cdb = ReadCapacity10Cdb();
    // cmdp is a pointer to non-const data, so the command needs a writable copy that lives until
    // the ioctl returns.
    std::array<uint8_t, 10> cdbCopy = cdb;
    std::array<uint8_t, 8> reply{};
    std::array<uint8_t, 32> sense{};
    sg_io_hdr_t io{};
    // 'S' selects the version 3 layout of the sg header; the driver rejects the request without
    // it.
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdbCopy.size());
    io.cmdp = cdbCopy.data();
    io.dxfer_len = static_cast<unsigned>(reply.size());
    io.dxferp = reply.data();
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.sbp = sense.data();
    io.timeout = kReadCapacityTimeoutMs;
    // Success here means only that the request was carried out. Whether the device accepted the
    // command is told by the status fields tested next.
    if (::ioctl(fd_, SG_IO, &io) != 0) return 0;
    // Like the pass-through reply that must come back whole, only a clean status with all
    // eight data bytes counts.
    if (io.status != 0 || io.host_status != 0 || (io.driver_status & 0x0F) != 0 || io.resid != 0) return 0;
    return ParseReadCapacity10(reply);
  }

  std::optional<DeviceDescriptor> GetDescriptor() override {
    if (regular_) {
      DeviceDescriptor d;
      d.busType = BUS_TYPE_FILE_BACKED;
      d.product = BaseName(path_);
      return d;
    }
    return ReadSysfsDescriptor(sysfsName_);
  }

  bool IsRegularFile() const override { return regular_; }

 private:
  int fd_;
  std::string path_;
  bool regular_;
  std::string sysfsName_;
  int lastError_ = 0;
};

}  // namespace

std::unique_ptr<IDeviceHandle> OpenDeviceHandle(const std::string& path, int* error) {
  // The kind must be known before open is called, because open itself could block or succeed on
  // things that are not disks.
  const PathInfo info = InspectPath(path);
  int err = 0;
  if (info.kind == PathKind::Missing) {
    err = info.error;
  } else if (info.kind == PathKind::Directory) {
    err = EISDIR;
  } else if (info.kind == PathKind::Other) {
    // FIFOs, sockets and character devices: opening a FIFO would block, and none of them
    // holds sectors.
    err = EINVAL;
  }
  if (err == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // `*error` is not written on success, so callers should go by the returned pointer.
      return std::make_unique<LinuxDeviceHandle>(fd, path, info.kind == PathKind::RegularFile,
                                                 info.sysfsName);
    }
    err = errno;
  }
  if (error != nullptr) *error = err;
  return nullptr;
}

std::array<uint8_t, 10> ReadCapacity10Cdb() {
  std::array<uint8_t, 10> cdb{};
  cdb[0] = 0x25;
  return cdb;
}

uint32_t ParseReadCapacity10(std::span<const uint8_t> reply) {
  if (reply.size() < 8) return 0;
  // The bytes are widened before the shift, since a first byte of 0x80 or more would overflow a
  // signed int. The reply 00 00 07 FF gives a last address of 2047, thus 2048 blocks.
  const uint32_t lastLba = (static_cast<uint32_t>(reply[0]) << 24) | (static_cast<uint32_t>(reply[1]) << 16) |
                           (static_cast<uint32_t>(reply[2]) << 8) | static_cast<uint32_t>(reply[3]);
  return lastLba == 0xFFFFFFFFu ? 0 : lastLba + 1;
}

}  // namespace velmora::platform
