// The root of one scanned volume: where the volume lies on the device, its file system,
// its label, and the counters of checked files that the browser shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "filetree/check_counters.h"
#include "filetree/file_node.h"

namespace velmora {

inline constexpr size_t VIEW_INFO_SIZE = 264;
inline constexpr size_t VOLUME_LABEL_MAX = 40;

class CFileSystemNode : public CFileNode {
 public:
  CFileSystemNode() = default;
  ~CFileSystemNode() override = default;

  bool IsFileSystemNode() override { return true; }
  bool GetVolumeLocation(uint64_t* startSector, int32_t* sectorsPerCluster) override;
  int32_t GetFileSystemType() override { return fileSystemType; }

  virtual void SetVolumeLocation(uint64_t start, int32_t clusterSectors);
  virtual void SetFileSystemType(int32_t type) { fileSystemType = type; }
  // The view record is opaque here: 264 bytes stored and copied. Both return true, or
  // false for a null pointer.
  virtual bool GetViewInfo(void* out);
  virtual bool SetViewInfo(const void* in);

  // Sets the check state of `node` (any node of the tree; this root only hosts the
  // operation). CHECK_TOGGLE unchecks a fully checked node and checks any other. Unless
  // `selfOnly`, the whole subtree takes the new state, the ancestors' states follow from
  // their children, and the counters of every volume root from `node` upward change by
  // what the subtree contributes. False for a null node or an unknown request.
  virtual bool ApplyCheckState(CFileNode* node, bool selfOnly, uint8_t request);
  // The properties' SetMark answer; 0 without node or properties.
  virtual int32_t MarkNode(CFileNode* node, uint8_t value);
  virtual bool GetCheckCounters(CheckCounters* out);
  // Counts this root's subtree afresh, leaving every check state as it is.
  virtual void RecountCheckCounters();

  // After bulk changes: below `folder`, every folder with children takes the state its
  // children give (deepest first). Files and empty folders keep theirs.
  void RefreshFolderCheckStates(CFileNode* folder);

  // Null clears the label; longer labels keep their first 40 characters.
  void SetVolumeLabel(const char16_t* text);
  // Null when there is no label.
  const char16_t* GetVolumeLabel() const;

  CheckCounters checkCounters;
  std::array<uint8_t, VIEW_INFO_SIZE> viewInfo{};
  uint64_t startSector = 0;
  uint32_t sectorsPerCluster = 0;
  int32_t fileSystemType = FILE_TREE_UNKNOWN_FILE_SYSTEM;
  std::optional<std::u16string> volumeLabel;
  uint32_t volumeLabelLength = 0;
  // Rebuilt from a volume that no partition record lists (the scan found it).
  bool found = false;
};

// The check state a folder gets from its direct children: all CHECK_FULL gives
// CHECK_FULL, none full and none partial gives CHECK_NONE, anything else CHECK_PARTIAL.
// Children without properties count as CHECK_NONE.
uint8_t CheckStateFromChildren(const CFileNode* folder);

// Counts the subtree of `node`, the node included, as it is now.
CheckCounters CountSubtree(const CFileNode* node);

}  // namespace velmora
