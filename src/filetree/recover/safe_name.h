// Recovered names come from a damaged or hostile disk. The name of a file or folder we
// create must stay one component inside the destination: no "/", no NUL, never "." or
// "..", valid UTF-8, and short enough for Linux (255 bytes per component) with room for
// a "_%03d" number and an ".efs" suffix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "filetree/file_properties.h"

namespace velmora {

// The name given to an entry whose recorded name is empty.
inline constexpr char SAFE_NAME_FOR_EMPTY[] = "_unnamed";
// Longest name we create before numbering, in UTF-8 bytes.
inline constexpr size_t SAFE_NAME_MAX_BYTES = 240;

// "/" and NUL become "_", "." and ".." become "_." and "_..", a lone surrogate becomes
// U+FFFD; NULs at the end are dropped first (carved names count their terminator). A name
// longer than SAFE_NAME_MAX_BYTES is cut at a character boundary, keeping a short
// extension.
std::string SafeFileName(std::u16string_view name);

// The safe form of the properties' name; SAFE_NAME_FOR_EMPTY without properties or name.
std::string SafeNameOf(IFileProperties* properties);

}  // namespace velmora
