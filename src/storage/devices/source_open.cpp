#include "storage/devices/source_open.h"

#include <utility>
#include <vector>

#include "platform/block_devices.h"
#include "platform/errno_text.h"
#include "platform/user_rights.h"
#include "storage/devices/disk_dev.h"
#include "storage/devices/volume_device.h"

namespace velmora {
namespace {

SourceOpenResult Fail(const std::string& path, std::string action, std::string reason) {
  SourceOpenResult r;
  r.action = std::move(action);
  r.reason = std::move(reason);
  r.message = "cannot " + r.action + " " + path + ": " + r.reason;
  return r;
}

// Reads sector 0 once; the device must deliver it.
bool FirstSectorReadable(IStorageDev& device) {
  std::vector<uint8_t> sector(SECTOR_SIZE);
  return device.ReadSectors(sector.data(), 0, 1);
}

SourceOpenResult OpenBlockDevice(const std::string& path, const platform::PathInfo& info) {
  OpenedSource source;
  int openError = 0;
  int readError = 0;
  if (info.isPartition) {
    auto volume = std::make_unique<CVolumeDevice>(path);
    openError = volume->GetOpenError();
    if (volume->IsOpen()) {
      source.sectors = volume->GetSectorCount();
      if (source.sectors > 0 && !FirstSectorReadable(*volume)) readError = volume->GetLastReadError();
    }
    source.device = std::move(volume);
    source.kind = SourceKind::Partition;
  } else {
    auto disk = std::make_unique<CDiskDev>(path);
    openError = disk->GetOpenError();
    if (disk->IsOpen()) {
      source.sectors = disk->GetSectorCount();
      if (source.sectors > 0 && !FirstSectorReadable(*disk)) readError = disk->GetLastReadError();
    }
    source.device = std::move(disk);
    source.kind = SourceKind::Disk;
  }
  if (openError != 0) return Fail(path, "open", DescribeOpenError(openError, true));
  if (source.sectors <= 0) return Fail(path, "read", "the device reports no sectors (no medium?)");
  if (readError != 0) return Fail(path, "read", platform::ErrnoText(readError));
  source.bytes = source.sectors * SECTOR_SIZE;
  SourceOpenResult r;
  r.ok = true;
  r.source = std::move(source);
  return r;
}

SourceOpenResult OpenImage(const std::string& path, const platform::PathInfo& info) {
  if (info.size == 0) return Fail(path, "open", "the file is empty");
  if (info.size < static_cast<uint64_t>(SECTOR_SIZE)) {
    return Fail(path, "open", "the file is shorter than one 512-byte sector");
  }
  auto disk = std::make_unique<CDiskDev>(path);
  if (!disk->IsOpen()) return Fail(path, "open", DescribeOpenError(disk->GetOpenError(), false));
  OpenedSource source;
  source.kind = SourceKind::Image;
  source.sectors = disk->GetSectorCount();
  source.trailingBytes = disk->GetTrailingBytes();
  source.bytes = source.sectors * SECTOR_SIZE + source.trailingBytes;
  if (!FirstSectorReadable(*disk)) return Fail(path, "read", platform::ErrnoText(disk->GetLastReadError()));
  source.device = std::move(disk);
  SourceOpenResult r;
  r.ok = true;
  r.source = std::move(source);
  return r;
}

}  // namespace

const char* SourceKindName(SourceKind kind) {
  switch (kind) {
    case SourceKind::Disk:
      return "disk";
    case SourceKind::Partition:
      return "partition";
    case SourceKind::Image:
      return "image";
  }
  return "image";
}

std::string DescribeOpenError(int error, bool blockDevice) {
  return DescribeOpenError(error, blockDevice, platform::IsSuperUser());
}

std::string DescribeOpenError(int error, bool blockDevice, bool superUser) {
  std::string text = platform::ErrnoText(error);
  if (!blockDevice) return text;
  if (error == platform::ErrorAccessDenied() || error == platform::ErrorPermission()) {
    // Root is refused only by something above the file modes: telling root to be root helps no one.
    text += superUser
                ? " (refused even to root: a container, a security policy or a lock keeps the device away)"
                : " (run as root or as a member of group disk)";
  } else if (error == platform::ErrorNoMedium()) {
    text += " (no card in the reader: insert one)";
  } else if (error == platform::ErrorBusy()) {
    text += " (another program holds the device open exclusively: close it)";
  }
  return text;
}

namespace {

SourceOpenResult WithRescue(SourceOpenResult opened) {
  if (!opened.ok || !opened.source.device) return opened;
  auto rescue = std::make_unique<CRescueDev>(std::move(opened.source.device));
  opened.source.rescue = rescue.get();
  opened.source.device = std::move(rescue);
  return opened;
}

SourceOpenResult OpenSourceDevice(const std::string& path) {
  const platform::PathInfo info = platform::InspectPath(path);
  switch (info.kind) {
    case platform::PathKind::Missing:
      return Fail(path, "open", platform::ErrnoText(info.error));
    case platform::PathKind::Directory:
      return Fail(path, "open", platform::ErrnoText(platform::ErrorIsDirectory()));
    case platform::PathKind::Other:
      return Fail(path, "open", "not a disk, a partition or an image file");
    case platform::PathKind::BlockDevice:
      return OpenBlockDevice(path, info);
    case platform::PathKind::RegularFile:
      return OpenImage(path, info);
  }
  return Fail(path, "open", "not a disk, a partition or an image file");
}

}  // namespace

SourceOpenResult OpenSource(const std::string& path) { return WithRescue(OpenSourceDevice(path)); }

}  // namespace velmora
