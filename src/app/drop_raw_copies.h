// One copy per file: a deleted file whose clusters are still free is found twice, once by
// the volume's directory and once by its signature. The copy under "Raw Files" is dropped
// when it starts on the deleted file's first sector and has its length; a carved file that
// differs (another length, another start) stays, since it may be the better copy.
#pragma once

#include <cstdint>

namespace velmora {

class CFileNode;

// Removes the carved copies of the deleted files listed in the tree under `volume`. Returns
// how many were removed.
int32_t DropRawCopiesOfDeletedFiles(CFileNode* volume);

}  // namespace velmora
