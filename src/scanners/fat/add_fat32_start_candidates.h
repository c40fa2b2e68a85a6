// FAT32 keeps a file's first cluster in two 16-bit halves of its directory entry, and some
// damage (or a driver that clears the high half on deletion) leaves only the low half right.
// For an entry whose first cluster is in doubt, a carved file of its type that starts at a
// cluster agreeing with the entry's in the low 16 bits, and that fits the entry's size, is
// offered as another place of the file: a deleted candidate named with "#2" before its
// extension and marked FILE_STATE_GUESSED_LOCATION.
//
// A first cluster is in doubt when the carved files hold none of the file's type starting
// there, and the entry is deleted or its chain is not whole (it ended before the size was
// covered, looped, or the volume has no usable table). A live file whose chain covers its
// size, and any file whose stated cluster starts as its type starts, get no candidate.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

class CFileNode;
class CRawResultSet;
class CSearchedPartitionInfo;

// Inserts the candidates into `tree` (a FAT32 volume root built for `partition`), each
// right after its file (the second and later ones of one file are named "#3", "#4" ...).
// RAW folders are not entered. A candidate never starts inside the clusters of an existing
// file, nor outside the volume's clusters. Only files of a type in `selectedTypes` (the scan
// options' rawTypeIds) get one. Returns the number inserted.
int32_t AddFat32StartCandidates(CFileNode* tree, const CSearchedPartitionInfo& partition,
                                const CRawResultSet& results, const std::vector<int32_t>& selectedTypes);

}  // namespace velmora
