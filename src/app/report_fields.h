// Facts about a found file that both faces report the same way: the word for its state,
// where its data starts on the source, and paths made absolute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class CFileNode;

// "existing", "deleted", "lost" (a folder of entries whose place is unknown), "reconstructed"
// (a folder made up for entries whose parent's name is gone) or "carved".
const char* StateWord(CFileNode* node);

// The byte offset on the source of the first extent of a file, or nullopt when it has no
// stored extent (empty, or its first run is sparse). Resident NTFS data gives its offset
// inside the file record.
std::optional<int64_t> FirstExtentOffset(CFileNode* node);

// `path` made absolute against the working folder (not resolved: a device stays /dev/sdb).
std::string AbsolutePath(const std::string& path);

}  // namespace velmora
