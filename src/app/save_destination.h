// Every check a save destination must pass before the first byte is written, in the order
// the destination window runs them; the first that fails decides.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/destination_volume.h"
#include "filetree/file_node.h"

namespace velmora {

enum class DestinationProblem { None, Path, SameDisk, LargeFile, FreeSpace };

struct DestinationVerdict {
  bool ok = true;
  DestinationProblem problem = DestinationProblem::None;
  int32_t code = 0;     // the DestinationError of a Path problem, else 0
  std::string message;  // the text to show; empty when ok
  uint64_t requiredBytes = 0;
};

// Runs, in order: CheckDestinationFolder(dir); IsOnSourceDisk(dir, sourcePath) unless
// `allowSameDisk`; the writability probe; CheckLargeFiles(root, dir);
// CheckFreeSpace(checked bytes of root, dir). The probe comes only after the source-disk
// question: creating even an empty file on the scanned volume may take the slot of a
// deleted directory entry (FAT reuses them) and destroy what is to be recovered.
// The check that encrypted files go to NTFS is not made: they are written as EFS raw
// backup streams, which any file system holds. `root` is the root of all trees; its
// counters give the required bytes.
DestinationVerdict CheckSaveDestination(const std::string& dir, const std::string& sourcePath,
                                        CFileNode* root, bool allowSameDisk, IDestinationVolume& volume);
// The same against the running system.
DestinationVerdict CheckSaveDestination(const std::string& dir, const std::string& sourcePath,
                                        CFileNode* root, bool allowSameDisk);

// The destination window's checks: as above, but when the folder lies on the scanned
// storage `continueOnSourceDisk` asks the user (true: go on, and the remaining checks
// decide). A "No" gives the SameDisk refusal with an empty message: the question was the
// message. Nothing is written before the answer.
DestinationVerdict CheckSaveDestinationAsking(const std::string& dir, const std::string& sourcePath,
                                              CFileNode* root, IDestinationVolume& volume,
                                              const std::function<bool()>& continueOnSourceDisk);

// The checks of saving one file (`node`) as the file `path`, in order: its folder usable,
// not on the scanned storage (asked as above), writable, a file of 4 GiB or more not on
// FAT, and room for the file's size. The node's check state plays no part.
DestinationVerdict CheckSingleFileDestination(const std::string& path, const std::string& sourcePath,
                                              CFileNode* node, IDestinationVolume& volume,
                                              const std::function<bool()>& continueOnSourceDisk);

// The bytes of the checked files below `root`: its running counters when it is a volume
// root, else a count of its subtree.
uint64_t CheckedBytesBelow(CFileNode* root);

}  // namespace velmora
