/*
 * Presents a physical disk or an image file as a sector device on top of a platform handle. The
 * constructors obtain the handle, by drive index, by path or ready-made, and the other methods
 * report failure or zero without one. GetSectorCount works out the size and stores it in
 * sectorCount_, which ReadSectors uses as its bound, so the count has to be asked for before reads
 * can follow the disk's real size.
 */
#include "storage/devices/disk_dev.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/block_devices.h"
#include "storage/devices/sector_count_choice.h"

namespace velmora {

CDiskDev::CDiskDev(int32_t driveIndex) : driveIndex_(driveIndex) {
  // An index out of range or past the listed disks leaves the object without an opened device,
  // though driveIndex_ keeps the number asked for.
  if (driveIndex < 0 || driveIndex >= MAX_PHYSICAL_DRIVES) return;
  const std::vector<std::string> disks = platform::ListWholeDisks();
  if (static_cast<size_t>(driveIndex) >= disks.size()) return;
  OpenPath("/dev/" + disks[static_cast<size_t>(driveIndex)]);
}

CDiskDev::CDiskDev(const std::string& path) {
  OpenPath(path);
  if (handle_ == nullptr || handle_->IsRegularFile()) return;
  const platform::PathInfo info = platform::InspectPath(path);
  const std::vector<std::string> disks = platform::ListWholeDisks();
  // The index is the disk's place in the same list the other constructor looks up, so a disk
  // opened by path gets the number that would open it by index. A path not in that list, such as a
  // partition, gets no index.
  const auto it = std::find(disks.begin(), disks.end(), info.sysfsName);
  if (it != disks.end() && it - disks.begin() < MAX_PHYSICAL_DRIVES) {
    driveIndex_ = static_cast<int32_t>(it - disks.begin());
  }
}

// Takes ownership of a handle that is already open. OpenPath is not run, so the file-backed bus
// type is not set here even for a regular file.
CDiskDev::CDiskDev(std::unique_ptr<platform::IDeviceHandle> handle, int32_t driveIndex, std::string path)
    : handle_(std::move(handle)), driveIndex_(driveIndex), path_(std::move(path)) {}

CDiskDev::~CDiskDev() = default;

void CDiskDev::OpenPath(const std::string& path) {
  path_ = path;
  handle_ = platform::OpenDeviceHandle(path, &openError_);
  if (handle_ == nullptr) return;
  openError_ = 0;
  // An image file is a file-backed virtual disk; nothing else can be asked about its bus.
  if (handle_->IsRegularFile()) busType_ = platform::BUS_TYPE_FILE_BACKED;
}

bool CDiskDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  // A start equal to the sector count fails even when count is 0. Passing this test also keeps the
  // subtraction below positive.
  if (start < 0 || count < 0 || start >= sectorCount_) return false;
  // A read past the end of the disk is shortened; the rest of the buffer stays as it was.
  count = std::min(count, sectorCount_ - start);
  if (handle_ == nullptr) return false;
  // GetSectorCount caps the count at INT64_MAX / SECTOR_SIZE, so the byte offset of a sector below
  // it cannot wrap.
  return handle_->ReadAt(buffer, static_cast<size_t>(count) * SECTOR_SIZE,
                         static_cast<uint64_t>(start) * SECTOR_SIZE);
}

int64_t CDiskDev::GetSectorCount() {
  if (handle_ == nullptr) return 0;
  const std::optional<platform::DiskGeometry> geometry = handle_->GetGeometry();
  if (!geometry) return 0;
  SectorCountFacts facts;
  // Widened before multiplying, so the product is formed in 64 bits. With 255 tracks of 63 sectors
  // a cylinder holds 16065 sectors, and 1000 cylinders give 16065000.
  facts.cylinderSectors = static_cast<uint64_t>(geometry->tracksPerCylinder) * geometry->sectorsPerTrack;
  facts.geometrySectors =
      static_cast<uint64_t>(std::max<int64_t>(geometry->cylinders, 0)) * facts.cylinderSectors;
  if (const std::optional<uint64_t> length = handle_->GetLength())
    facts.lengthSectors = *length / SECTOR_SIZE;
  // The geometry and length must be filled in by now, since they decide whether the device is
  // asked for its capacity at all.
  if (NeedsReadCapacity(facts)) {
    facts.capacity0 = handle_->ReadCapacity(0);
    facts.capacity1 = handle_->ReadCapacity(1);
  }
  // Sector numbers are signed 64-bit; no real disk comes near the limit.
  sectorCount_ = static_cast<int64_t>(std::min<uint64_t>(ChooseSectorCount(facts), INT64_MAX / SECTOR_SIZE));
  return sectorCount_;
}

bool CDiskDev::GetGeometry(DISK_GEOMETRY& geometry) {
  if (handle_ == nullptr) return false;
  // The caller's structure is written only on success, unlike QueryDeviceDescriptor, which clears
  // its output first.
  const std::optional<platform::DiskGeometry> g = handle_->GetGeometry();
  if (!g) return false;
  geometry = *g;
  return true;
}

bool CDiskDev::QueryDeviceDescriptor(DiskDescriptorInfo& info) {
  info = DiskDescriptorInfo{};
  if (handle_ == nullptr) return false;
  const std::optional<platform::DeviceDescriptor> d = handle_->GetDescriptor();
  if (!d) return false;
  // Replaces the bus type held so far, including the file-backed one set by OpenPath.
  busType_ = d->busType;
  info.busType = d->busType;
  CopyDescriptorField(info.busName, BusTypeName(d->busType));
  CopyDescriptorField(info.vendor, CleanDescriptorString(d->vendor));
  CopyDescriptorField(info.product, CleanDescriptorString(d->product));
  CopyDescriptorField(info.revision, CleanDescriptorString(d->revision));
  CopyDescriptorField(info.serialNumber, CleanDescriptorString(d->serialNumber));
  return true;
}

int CDiskDev::GetLastReadError() const { return handle_ != nullptr ? handle_->LastError() : 0; }

int64_t CDiskDev::GetTrailingBytes() {
  if (handle_ == nullptr) return 0;
  const std::optional<uint64_t> length = handle_->GetLength();
  // The bytes after the last whole sector, which the division in GetSectorCount drops: with
  // 512-byte sectors, a length of 1000000 leaves 64. An unknown length gives 0.
  return length ? static_cast<int64_t>(*length % SECTOR_SIZE) : 0;
}

}  // namespace velmora
