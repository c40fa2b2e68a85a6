// File entries that the NTFS and FAT controllers meet while scanning (a name with a known
// extension, its first data cluster, the sector it was found in). After the scan they
// confirm a candidate partition when the entry's first data sector holds a carved file of
// the same type (ConfirmBySignatures).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

struct FileEvidenceEntry {
  uint16_t typeId = 0;  // RAW type number of the name's extension
  int64_t firstCluster = 0;
  int64_t foundAtSector = 0;

  bool operator==(const FileEvidenceEntry&) const = default;
};

// The RAW type number an extension (without the dot) maps to, or 0 when none.
using ExtensionTypeLookup = std::function<int32_t(std::wstring_view extension)>;

class FileEvidenceList {
 public:
  explicit FileEvidenceList(ExtensionTypeLookup lookup);

  // Records the entry when the name has an extension of 1 to 4 characters after its last
  // dot (the dot not first) that maps to a type number of 1 to 65535, and both numbers are
  // non-negative. True when recorded. Entries stay in ascending order of foundAtSector;
  // equal sectors keep the order they came in.
  bool Record(std::wstring_view name, int64_t firstCluster, int64_t foundAtSector);

  const std::vector<FileEvidenceEntry>& Entries() const { return entries_; }
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

  // The text after the last dot when it is 1 to 4 characters long and the dot is not the
  // name's first character.
  static std::optional<std::wstring_view> ExtensionOf(std::wstring_view name);

 private:
  ExtensionTypeLookup lookup_;
  std::vector<FileEvidenceEntry> entries_;
};

}  // namespace velmora
