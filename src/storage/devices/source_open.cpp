/*
 * Turns a path into an open source device, or into a failure that carries a readable reason.
 * OpenSource inspects the path and sends it to the block-device or the image branch; an image file
 * is tried as a split set, then as a container, then as plain sectors. Whatever opens is wrapped
 * last in a CRescueDev, which gives zeros for sectors it cannot read, so the first-sector tests
 * have to run earlier, on the bare device. SourceFilesOf uses the same recognition helpers to list
 * the files behind a path.
 */
#include "storage/devices/source_open.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.h"
#include "platform/block_devices.h"
#include "platform/device_handle.h"
#include "platform/errno_text.h"
#include "platform/user_rights.h"
#include "storage/devices/disk_dev.h"
#include "storage/devices/ewf_dev.h"
#include "storage/devices/qcow_dev.h"
#include "storage/devices/split_raw_dev.h"
#include "storage/devices/vhdi_dev.h"
#include "storage/devices/vmdk_dev.h"
#include "storage/devices/volume_device.h"

namespace velmora {
namespace {

// The message is put together from r.action and r.reason because the two parameters have already
// been moved from. It reads like "cannot open disk.img: the file is empty".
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

// The open, size and read results are gathered inside each branch, while the concrete type is at
// hand: GetOpenError and GetLastReadError are called on it before the device moves into
// source.device. The verdicts follow once, for both kinds.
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
  // The open error goes first: a device that did not open was never asked for its size or first
  // sector, so the later tests would give the wrong reason.
  if (openError != 0) return Fail(path, "open", DescribeOpenError(openError, true));
  if (source.sectors <= 0) return Fail(path, "read", "the device reports no sectors (no medium?)");
  if (readError != 0) return Fail(path, "read", platform::ErrnoText(readError));
  source.bytes = source.sectors * SECTOR_SIZE;
  SourceOpenResult r;
  r.ok = true;
  r.source = std::move(source);
  return r;
}

// The container whose signature the file carries at its start or end; None when the file
// cannot be read here (opening it as a plain image then says why).
ContainerKind SignatureOf(const std::string& path, uint64_t size) {
  auto handle = platform::OpenDeviceHandle(path, nullptr);
  if (!handle) return ContainerKind::None;
  // A file shorter than CONTAINER_HEAD_BYTES is asked only for the bytes it has, so the read does
  // not run past its end.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, CONTAINER_HEAD_BYTES)));
  if (!handle->ReadAt(head.data(), head.size(), 0)) return ContainerKind::None;
  std::vector<uint8_t> tail;
  if (size >= CONTAINER_TAIL_BYTES) {
    tail.resize(CONTAINER_TAIL_BYTES);
    // A tail that cannot be read is passed on empty, and detection goes on with the head.
    if (!handle->ReadAt(tail.data(), tail.size(), size - CONTAINER_TAIL_BYTES)) tail.clear();
  }
  return DetectContainer(head, tail);
}

ContainerOpen OpenContainerDev(ContainerKind kind, const std::string& path,
                               const std::vector<std::string>& pieces) {
  switch (kind) {
    case ContainerKind::Ewf:
      return OpenEwfDev(path);
    case ContainerKind::Vhd:
    case ContainerKind::Vhdx:
      return OpenVhdiDev(path);
    case ContainerKind::Vmdk:
      return OpenVmdkDev(path);
    case ContainerKind::Qcow:
      return OpenQcowDev(path);
    case ContainerKind::SplitRaw:
      return OpenSplitRawDev(pieces);
    case ContainerKind::None:
      break;
  }
  // None has no opener. The empty result holds no device, which is what both callers test for.
  return {};
}

SourceOpenResult OpenContainer(const std::string& path, ContainerKind kind,
                               const std::vector<std::string>& pieces) {
  ContainerOpen opened = OpenContainerDev(kind, path, pieces);
  if (!opened.device) {
    LogA3("%s: %s refused: %s", path.c_str(), ContainerKindTitle(kind), opened.error.c_str());
    return Fail(path, "open", opened.error);
  }
  LogA2("%s: %s of %zu file(s), the disk inside %lld bytes", path.c_str(),
        ContainerKindTitle(opened.device->GetKind()), opened.device->GetFiles().size(),
        static_cast<long long>(opened.device->GetMediaBytes()));
  OpenedSource source;
  source.kind = SourceKind::Image;
  source.container = opened.device->GetKind();
  source.containerFiles = opened.device->GetFiles();
  source.sectors = opened.device->GetSectorCount();
  // The bytes after the last whole sector: 1000000 media bytes with 1953 sectors leave 64.
  // source.bytes below includes them.
  source.trailingBytes = opened.device->GetMediaBytes() - source.sectors * SECTOR_SIZE;
  source.bytes = opened.device->GetMediaBytes();
  if (source.sectors <= 0)
    return Fail(path, "read",
                std::string("the disk inside the ") + ContainerKindTitle(kind) +
                    " gives no size: the container is damaged");
  // Moved last, since the lines above still ask the device for its kind, files and sizes.
  source.device = std::move(opened.device);
  SourceOpenResult r;
  r.ok = true;
  r.source = std::move(source);
  return r;
}

SourceOpenResult OpenImage(const std::string& path, const platform::PathInfo& info) {
  // A piece of a split image carries no signature of its own; the set is recognised by its
  // names, unless the first piece is itself a container.
  const std::vector<std::string> pieces = FindSplitPieces(path);
  // The set is joined only when its first piece has no container signature. Otherwise control
  // falls through, and the given path is tested for a signature of its own.
  if (!pieces.empty() &&
      SignatureOf(pieces.front(), platform::InspectPath(pieces.front()).size) == ContainerKind::None) {
    return OpenContainer(path, ContainerKind::SplitRaw, pieces);
  }
  if (const ContainerKind kind = SignatureOf(path, info.size); kind != ContainerKind::None) {
    return OpenContainer(path, kind, {});
  }
  if (info.size == 0) return Fail(path, "open", "the file is empty");
  // Reached only when no signature was recognised, so a file of 1 to 511 bytes gets this reason
  // instead of an open device without a whole sector.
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
  // Reached only by a value that is none of the enumerators.
  return "image";
}

// Fills in the rights of the running process; the full form takes them as an argument, so it can
// be asked about either case.
std::string DescribeOpenError(int error, bool blockDevice) {
  return DescribeOpenError(error, blockDevice, platform::IsSuperUser());
}

// Hints are appended for block devices only; an image file gets the bare errno text. The advice
// for a refused open depends on superUser, the no-medium and busy hints do not.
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

// A failed result passes through untouched, because the CRescueDev constructor asks its device for
// the sector count at once and needs one. source.rescue points at the very object that
// source.device owns: moving the unique_ptr leaves that object where it is, and the raw pointer is
// valid only as long as the owner keeps it.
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
  // Covers a kind outside the enumerators, with the same answer as Other.
  return Fail(path, "open", "not a disk, a partition or an image file");
}

}  // namespace

SourceOpenResult OpenSource(const std::string& path) { return WithRescue(OpenSourceDevice(path)); }

// The list has at least one entry. A path that is not a regular file, shows no signature or holds
// a container that will not open stands for itself. Split pieces are looked for before any
// signature, and a container is opened just for this call, because its file list comes from the
// open device.
std::vector<std::string> SourceFilesOf(const std::string& path) {
  const platform::PathInfo info = platform::InspectPath(path);
  if (info.kind != platform::PathKind::RegularFile) return {path};
  std::vector<std::string> files;
  for (const auto& piece : FindSplitPieces(path)) {
    if (!piece.empty()) files.push_back(piece);
  }
  if (!files.empty()) return files;
  const ContainerKind kind = SignatureOf(path, info.size);
  if (kind == ContainerKind::None) return {path};
  ContainerOpen opened = OpenContainerDev(kind, path, {});
  if (!opened.device) return {path};
  files = opened.device->GetFiles();
  // The comparison is by text: a list without this exact path string gets it put in front, so the
  // result names the path as the caller gave it.
  if (std::find(files.begin(), files.end(), path) == files.end()) files.insert(files.begin(), path);
  return files;
}

}  // namespace velmora
