// The mounted file systems as the kernel lists them in /proc/self/mountinfo.
//
// One line per mount:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
//   (1)(2) (3)   (4)   (5)      (6)      (7)   (8) (9)    (10)         (11)
// mount id, parent id, MAJ:MIN of the file system, the folder of the file system that is
// mounted (not "/" for a bind mount of a subfolder), the mount point, the per-mount
// options, zero or more optional fields ended by a lone "-", the file-system type, the
// mount source and the superblock options. Space, tab, newline and backslash inside the
// path fields are written as octal escapes (\040, \011, \012, \134).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct MountEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string root;
  std::string mountPoint;
  std::string mountOptions;
  // "vfat", "ntfs3", "fuseblk", "fuse.sshfs", or "fuseblk.ntfs" when a FUSE file system
  // set its subtype.
  std::string fsType;
  std::string source;
  std::string superOptions;

  // Either the mount or the superblock is read-only.
  bool IsReadOnly() const;
};

// Undoes the kernel's octal escapes; a backslash not followed by three octal digits stays.
std::string UnescapeMountField(std::string_view field);

// Lines without the fixed fields or the "-" separator are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Empty when the file cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = "/proc/self/mountinfo");

// The mount that holds `absolutePath`, which must be canonical (no symlinks, "." or ".."):
// the longest mount point that is the path or one of its parent folders. Mounts stacked on
// the same point are listed in mount order, so the last one is the visible one. Null when
// none holds it.
const MountEntry* FindMountHolding(const std::vector<MountEntry>& mounts, std::string_view absolutePath);

}  // namespace velmora::platform
