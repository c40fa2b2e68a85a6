// A raw disk image cut into pieces by a copier or by split(1): card.001, card.002, ... (any
// number of digits, counting from 0 or 1) or card.aa, card.ab, ... The set is found from the
// name of any one piece, and the pieces are read end to end as one disk. A piece missing from
// the middle of the set is taken as long as the first piece (pieces are cut to one size) and
// its sectors read as failed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/devices/container_dev.h"

namespace velmora {

// The pieces of the split image that `path` names one of, first piece first; an empty string
// stands for a piece that is missing between two present ones. Empty when `path` is not named
// as a piece or no second piece exists.
std::vector<std::string> FindSplitPieces(const std::string& path);

// Opens the pieces that FindSplitPieces gave.
ContainerOpen OpenSplitRawDev(const std::vector<std::string>& pieces);

}  // namespace velmora
