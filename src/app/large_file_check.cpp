/*
 * Decides whether a checked file is too large for a FAT destination. The tree is searched first,
 * and the volume is asked for its file-system name only if a large file turns up; that name is
 * lower-cased, stripped of its FUSE prefix and looked up as a code. The search skips everything
 * below an unchecked folder, so it relies on folders having a non-zero state whenever something
 * inside them is checked.
 */
#include "app/large_file_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/file_properties.h"

namespace velmora {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative char values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// "fuseblk.ntfs" -> "ntfs", "fuse.exfat" -> "exfat"; other names stay.
std::string_view FuseSubtype(std::string_view name) {
  for (std::string_view prefix : {std::string_view("fuseblk."), std::string_view("fuse.")}) {
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

struct NameCode {
  std::string_view name;
  int32_t code;
};

constexpr std::array<NameCode, 10> kCodes{{
    {"vfat", 2},
    {"fusefat", 2},  // a FAT image mounted through FUSE: "fuse.fusefat"
    {"msdos", 1},
    {"fat", 1},
    {"umsdos", 1},
    {"exfat", 8},
    {"ntfs", 3},
    {"ntfs3", 3},
    {"ntfs-3g", 3},
    {"lowntfs-3g", 3},
}};

constexpr int32_t kUnknownCode = 7;

// A node without properties counts as unchecked. This also guarantees that the size is only read
// from nodes that have properties.
bool IsChecked(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p != nullptr && p->GetCheckState() != CHECK_NONE;
}

bool IsFolder(CFileNode* node) { return node->IsDirectory(); }

}  // namespace

int32_t GetFileSystemCode(std::string_view fileSystemName) {
  const std::string name = Lower(fileSystemName);
  // The result is a view into `name`, which must therefore stay alive through the loop below.
  const std::string_view type = FuseSubtype(name);
  for (const NameCode& entry : kCodes) {
    if (entry.name == type) return entry.code;
  }
  return kUnknownCode;
}

bool IsFatFileSystemCode(int32_t code) { return code == 1 || code == 2; }

CFileNode* FindCheckedLargeFile(CFileNode* root) {
  if (root == nullptr) return nullptr;
  // The next siblings still to visit, deepest last: each entry is the node to look at next
  // on its level.
  std::vector<CFileNode*> pending{root->firstChild};
  while (!pending.empty()) {
    CFileNode* node = pending.back();
    // A null entry is a finished level, or a folder without children; dropping it resumes the
    // level above.
    if (node == nullptr) {
      pending.pop_back();
      continue;
    }
    // The level moves on to its next sibling before any children are pushed on top, so it
    // continues at the right place once they are done.
    pending.back() = node->nextSibling;
    if (!IsChecked(node)) continue;
    if (IsFolder(node)) {
      pending.push_back(node->firstChild);
    } else if (node->GetProperties()->GetSize() >= FAT_FILE_SIZE_LIMIT) {
      // A file of exactly 4294967296 bytes ends the search; one of 4294967295 does not.
      return node;
    }
  }
  return nullptr;
}

bool CheckLargeFiles(CFileNode* root, const std::string& destination, IDestinationVolume& volume) {
  if (FindCheckedLargeFile(root) == nullptr) return true;
  // An unrecognised file-system name has code 7 and lets the large file through.
  return !IsFatFileSystemCode(GetFileSystemCode(volume.FileSystemName(destination)));
}

}  // namespace velmora
