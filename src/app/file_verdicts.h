// The verdict of every file of a built tree, from cheap, strong evidence first:
// - damaged: the file's data lies in sectors the source could not read, past the end of a
//   source cut short, or its scanner found its structures broken (the node's damaged mark);
// - overwritten: a deleted file whose clusters a live file or folder of its volume now uses
//   (the live file is named), or whose first cluster holds the start of a carved file of
//   another format;
// - intact: the format's analyser, run over the file's own extents from its first byte,
//   measures exactly the file's size, and the format's own further checks pass (JPEG scan
//   data free of foreign markers and zeroed sectors; every PNG chunk's CRC; every ZIP entry's
//   CRC after inflating it);
// - unchecked: every other file.
// A verdict never hides a file: it is listed and can be saved whatever it says.
#pragma once

#include <cstdint>
#include <vector>

#include "filetree/file_node.h"
#include "filetree/file_verdict.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct VerdictCounts {
  uint64_t intact = 0;
  uint64_t damaged = 0;
  uint64_t overwritten = 0;
  uint64_t unchecked = 0;

  // Counts one file judged `verdict`.
  void Add(FileVerdict verdict);
};

// The verdicts live on the nodes (CFileNode::verdict), so that they go with the tree; this
// reads them and counts what a run judged.
class FileVerdicts {
 public:
  void Set(CFileNode* node, VerdictResult result);
  // Null for a node that has none (folders, nodes added later).
  static const VerdictResult* Find(const CFileNode* node) { return node ? node->verdict.get() : nullptr; }
  // The verdict of `node`; unchecked when it has none.
  static FileVerdict Of(const CFileNode* node) {
    const VerdictResult* found = Find(node);
    return found ? found->verdict : FileVerdict::Unchecked;
  }
  const VerdictCounts& Counts() const { return counts_; }

 private:
  VerdictCounts counts_;
};

// The verdicts of every file below `root`, whose volume locations are in `device`'s sectors.
// Reads each checked file once; the content checks are shared between the calling thread and a
// helper thread, their reads of `device` serialised. Walks without recursion.
FileVerdicts ComputeFileVerdicts(CFileNode* root, IStorageDev* device);

// The verdicts the tree alone gives, set on the nodes: damaged marks, clusters a live file
// took, a carved file of another format at the first cluster. Reads nothing from the device.
// Returns the files left for the content check, which have no verdict yet.
std::vector<CFileNode*> JudgeByTree(CFileNode* root, FileVerdicts& verdicts);

// The content check alone: intact, damaged (saying where) or unchecked, by the format its
// name's extension gives.
VerdictResult CheckFileContent(CFileNode* node, IStorageDev* device);

// The short name of a checked format ("JPEG") for the format its name's extension gives;
// empty when no check exists for it.
std::string_view CheckedFormatOf(CFileNode* node);

}  // namespace velmora
