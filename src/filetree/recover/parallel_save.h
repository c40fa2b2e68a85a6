// Saving a folder's checked subtree on several workers. Creating a file costs the file system
// far more than reading a small one from a fast source, and the creations of one folder wait
// for each other, so the workers take whole folders: the walk creates the folders in order as
// it reaches them and hands each folder's files, in walk order, to one worker. A worker reads
// the next small files of its folder in one turn at the source (see CPrereadDev) and writes
// them while the other has the source; a large, compressed, encrypted or resident file is
// copied with the source held, as the plain walk copies it, and the consecutive ones of a
// folder in one turn, so that large files of two folders are not read by turns. Files, names,
// contents and
// outcomes are those of the plain walk (RecoverFolder): only the order in which the files are
// written differs between folders, and the outcomes are listed in walk order. Two files that
// both fall back to the root destination under one name may get their numbers the other way
// round.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "filetree/file_node.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

// The workers the command line and the wizard save with: the two cores of a small machine;
// more gain little, since the file system serialises much of each creation.
inline constexpr int SAVE_WORKERS = 2;

// How many bytes a worker reads ahead in one turn at the source.
inline constexpr size_t SAVE_PREREAD_BYTES = size_t{8} << 20;

// RecoverFolder on `workers` threads of their own; the context's callback is called from them,
// one call at a time. With fewer than two workers, or when no thread can be started, it is
// RecoverFolder itself.
RecoverResult RecoverFolderOnWorkers(RecoveryContext* context, const std::string& rootDestination,
                                     CFileNode* folder, const std::optional<std::string>& destinationFolder,
                                     int workers);

}  // namespace velmora
