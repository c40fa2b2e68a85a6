// One text form for a whole found tree and for the truth a test-image script records, so that
// the FAT, exFAT and NTFS tests compare trees alike. One line per file (folders are implied by
// the paths), tab-separated:
//
//   STATE  PATH  SIZE  SHA256  MODIFIED
//
// STATE is "existing", "deleted", "lost", "reconstructed" or "carved" (as the command line
// names them), with ",location-guessed" after a candidate at a guessed place; PATH is the
// path from the volume root with "/" between names; SHA256 is of the content read through
// the file's extents ("-" when it has none that can be read); MODIFIED is the stored
// modification time as "YYYY-MM-DD HH:MM:SS" (FAT's local time as written, NTFS and exFAT in
// UTC), "-" when unknown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
class CFileNode;
class IStorageDev;
}  // namespace velmora

namespace velmora::test {

struct TreeDumpLine {
  std::string state, path;
  int64_t size = 0;
  std::string sha256, modified;
};

using TreeDump = std::vector<TreeDumpLine>;

// Every file below `volume` (a volume root of a built tree), content read from `device`.
TreeDump DumpTree(CFileNode* volume, IStorageDev* device);

// The lines sorted by path and state, as a script writes them.
std::string FormatTreeDump(TreeDump dump);

// A dump or truth file; an unreadable file gives no lines and `ok` false.
TreeDump ReadTreeDump(const std::string& file, bool* ok = nullptr);

// What a built tree gets wrong against the truth of an intact volume: existing files
// missing, files that are not there (invented: an existing or deleted file the truth does
// not hold), files listed twice (doubled; also a carved file whose content is an existing
// file's), and files listed with a wrong state, size, content or time. Deleted names are
// compared without their first character, which a deleted 8.3 entry loses. Carved files are
// otherwise not compared; candidates at a guessed location count as invented.
struct TreeDumpDifferences {
  std::vector<std::string> missing, invented, doubled, wrong;
  bool Empty() const { return missing.empty() && invented.empty() && doubled.empty() && wrong.empty(); }
  // At most `limit` lines of each kind, for a failure message.
  std::string Text(size_t limit = 10) const;
};

TreeDumpDifferences CompareTreeDumps(const TreeDump& truth, const TreeDump& built);

}  // namespace velmora::test
