// Saving a folder's checked subtree in the order its data lies on the source. A card that is
// larger than the page cache is read at the reader's speed only when it is read from front to
// back: a save that goes folder by folder jumps between the places where each folder's files
// were written and reads the card at the speed of its seeks. Here the walk first creates the
// folders and lists the files; the files are then written in the order of their first stored
// sector, the workers taking the next ones in turn at the source, each reading its share ahead
// in one run (see CPrereadDev) while the other writes. Each file is written under its temporary
// name and is named only once every file before it in its folder (in walk order) has been
// named, so names, numbered variants, contents and outcomes are those of the plain walk
// (RecoverFolder), and the outcomes are listed in walk order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filetree/file_node.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

// The first stored sector of a file's data as the copy reads it; -1 when it reads nothing
// from the source (empty, resident, no extents): such files come first.
int64_t FirstStoredSector(CFileNode* file);

class CPrereadDev;

// Reads ahead into `preread` what the copy of `file` will read, when it is a plain file copied
// piece by piece in turn with the writing (what CopyExtents does for a file below
// `readAheadMinBytes`), clamped to the device's end as ReadSectorsOrZeros clamps them. False,
// with nothing read, for any other file: it is copied later with the device held.
bool PrereadFileCopy(CPrereadDev* preread, CFileNode* file, uint64_t readAheadMinBytes);

// RecoverFolder in card order on `workers` threads (at least one); the context's callback is
// called from them, one call at a time.
RecoverResult RecoverFolderInCardOrder(RecoveryContext* context, const std::string& rootDestination,
                                       CFileNode* folder, const std::optional<std::string>& destinationFolder,
                                       int workers);

}  // namespace velmora
