// The properties of a file or folder found in a FAT directory entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filetree/file_node.h"
#include "filetree/stored_file_properties.h"
#include "scanners/fat/fat_data_run_list.h"

namespace velmora {

class CFATFileProperties : public CStoredFileProperties {
 public:
  CFATFileProperties() = default;
  ~CFATFileProperties() override = default;

  IDataRunList* GetDataRunList() override { return extents_.get(); }
  uint32_t GetValidFields() override { return PROP_ALL_FILE_SYSTEM; }
  int32_t SetMark(uint8_t mark) override {
    mark_ = mark;
    return 1;
  }

  void SetTimes(FileTime creation, FileTime modification, FileTime access) {
    creationTime_ = creation;
    modificationTime_ = modification;
    accessTime_ = access;
  }
  FileTime ModificationTime() const { return modificationTime_; }
  void SetExtents(std::unique_ptr<CFATDataRunList> extents) { extents_ = std::move(extents); }
  CFATDataRunList* Extents() const { return extents_.get(); }

  // The entry's first cluster, and the first cluster of the folder that holds the entry
  // (-1 when unknown).
  uint32_t firstCluster = 0;
  int32_t parentCluster = -1;
  // The name is a deleted entry's short name whose first letter is lost (shown as '#').
  bool firstLetterLost = false;

 private:
  std::unique_ptr<CFATDataRunList> extents_;
};

// The FAT properties of `node`; null for a null node or properties of another kind (the
// folders a build makes up).
inline CFATFileProperties* FATPropertiesOf(CFileNode* node) {
  return node == nullptr ? nullptr : dynamic_cast<CFATFileProperties*>(node->GetProperties());
}

}  // namespace velmora
