// FAT32 keeps a file's first cluster in two 16-bit halves, and some damage (or a deleted
// entry, whose high half is cleared) leaves only the low half right. When a carved file of
// the file's type starts at a sector that agrees with the expected one in its low 16 bits,
// that place is offered as a second copy of the file, named with "#2" before its extension.
#pragma once

#include <cstdint>

namespace velmora {

class CFileNode;
class CRawResultSet;
class CSearchedPartitionInfo;

// Inserts the alternatives into `tree` (a FAT32 volume root built for `partition`), each
// right after its file. RAW folders are not entered. Returns the number inserted.
int32_t AddFat32StartCandidates(CFileNode* tree, const CSearchedPartitionInfo& partition,
                                const CRawResultSet& results);

}  // namespace velmora
