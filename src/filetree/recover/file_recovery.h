// Writing checked files of a tree into a destination folder: one file, or a folder's
// checked subtree. Names that exist are never overwritten; a failed file never stops the
// walk, only a stop request does.
#pragma once

#include <optional>
#include <string>

#include "filetree/file_node.h"
#include "filetree/recover/recovery_context.h"
#include "platform/output_file.h"

namespace velmora {

// Files get mode 0444 when read-only, else 0644.
inline constexpr uint32_t RECOVERED_FILE_MODE = 0644;
inline constexpr uint32_t RECOVERED_READ_ONLY_MODE = 0444;

// The name a file is saved under: its safe name, with ".efs" appended for an encrypted
// file when an NTFS record reader can supply its EFS metadata (the file then holds the
// EFS raw backup stream).
std::string DestinationNameFor(const RecoveryContext& context, IFileProperties* properties);

// Writes `node` into `path`, a regular file that already exists (the create step made
// it); the file is cut to nothing first, and a symlink is never followed. When `created`
// holds the file open as the create step left it (new and empty), it is written through that
// and not opened again. Then sets the mode and the modification and access times. A file
// that fails or is aborted part way stays as far as it was written (the caller sets it
// aside); the context then says why. A file some of whose sectors could not be read is
// written whole, with zeros there, and marked damaged (in the context and on the node).
RecoverResult RecoverFile(RecoveryContext* context, CFileNode* node, const std::string& path,
                          platform::OutputFile* created = nullptr);

// Writes `child`, a checked file, under a temporary name in `folder` (or `rootDestination`,
// which ends with "/", when there is none or the name cannot be made there) and, once it is
// whole and closed, renames it to its name there (see PublishPartialFile). Adds its
// outcome to the context; a file that could not be written whole is set aside. RECOVER_ABORTED
// also when the file was saved and a stop was asked for as it was finished.
RecoverResult RecoverChildFile(RecoveryContext* context, const std::string& rootDestination, CFileNode* child,
                               const std::optional<std::string>& folder);

// RecoverChildFile in two halves, for a save that writes files in another order than it names
// them: WriteChildFile writes the file whole under its temporary name (nothing is added to the
// outcomes), PublishChildFile then gives it its name, or sets it aside, and adds its outcome.
struct WrittenChildFile {
  FileOutcome outcome;  // the node and the path it is meant to have; why it failed
  std::string name;     // its destination name
  std::string partial;  // its temporary file; empty when none could be created
  RecoverResult result = RECOVER_FAILED;
  bool damaged = false;
  bool stopAsked = false;  // a stop was asked for as it was finished
  std::string sha256;      // as written, when the context hashes
};
WrittenChildFile WriteChildFile(RecoveryContext* context, const std::string& rootDestination,
                                CFileNode* child, const std::optional<std::string>& folder);
RecoverResult PublishChildFile(RecoveryContext* context, const std::string& rootDestination,
                               const std::optional<std::string>& folder, WrittenChildFile written);

// Writes the checked children of `folder`, depth first in sibling order. Folders are
// created below `destinationFolder` (a taken name gets a numbered variant; a folder that
// cannot be created sends its subtree to `rootDestination`, which ends with "/"). Without
// a destination folder everything goes to the root destination. Returns RECOVER_ABORTED
// on a stop request, else RECOVER_OK: failed files are logged and counted in the context.
// Every file tried gets an outcome in the context; one that could not be written whole
// never keeps its real name (see SetAsideIncomplete).
// Deep trees are walked with an explicit stack, never by recursion.
RecoverResult RecoverFolder(RecoveryContext* context, const std::string& rootDestination, CFileNode* folder,
                            const std::optional<std::string>& destinationFolder);

}  // namespace velmora
