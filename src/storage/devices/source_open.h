// Opening what the command line names as SOURCE: a whole-disk block device, a partition block
// device, or an image file. Opening is read-only, and the first sector is read once so that a
// device that opens but cannot be read is refused here rather than in the middle of a scan.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/devices/container_kind.h"
#include "storage/devices/rescue_dev.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

enum class SourceKind { Disk, Partition, Image };

// "disk", "partition", "image".
const char* SourceKindName(SourceKind kind);

struct OpenedSource {
  // A CDiskDev for a whole disk or an image file, a CVolumeDevice for a partition, read
  // through a CRescueDev so that bad sectors cost only themselves.
  std::unique_ptr<IStorageDev> device;
  // The rescue reader in front of the device: its record of the unreadable sectors.
  CRescueDev* rescue = nullptr;
  SourceKind kind = SourceKind::Image;
  int64_t sectors = 0;
  int64_t bytes = 0;          // the full size, trailing partial sector included
  int64_t trailingBytes = 0;  // bytes after the last whole sector (images only)
  // An image file in a container (evidence files, a virtual disk, a split image): the device
  // is the disk inside, and `sectors` and `bytes` are that disk's size.
  ContainerKind container = ContainerKind::None;
  // The files that make up the container, as opened (the named one first).
  std::vector<std::string> containerFiles;
};

struct SourceOpenResult {
  bool ok = false;
  OpenedSource source;
  std::string action;  // on failure: "open" or "read"
  std::string reason;  // on failure: the system's text, with a hint where one helps
  // "cannot open PATH: REASON" (or "cannot read ..."); empty on success.
  std::string message;
};

SourceOpenResult OpenSource(const std::string& path);

// The files that a SOURCE path is read from: every file of a container (segments, pieces,
// parent disks), else the path itself.
std::vector<std::string> SourceFilesOf(const std::string& path);

// The reason shown for an errno from opening a source: the system's text, and for a block
// device what is true for the user as they are: a refused permission says "(run as root or as
// a member of group disk)" to a user and that something else keeps the device away to root;
// no medium and a device in use say so.
std::string DescribeOpenError(int error, bool blockDevice);
// The same for a user who is root (`superUser`) or not.
std::string DescribeOpenError(int error, bool blockDevice, bool superUser);

}  // namespace velmora
