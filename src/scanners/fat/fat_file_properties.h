// The properties of a file or folder found in a FAT directory entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filetree/file_node.h"
#include "filetree/file_properties.h"
#include "scanners/fat/fat_data_run_list.h"

namespace velmora {

class CFATFileProperties : public IFileProperties {
 public:
  CFATFileProperties() = default;
  ~CFATFileProperties() override = default;

  int32_t GetNameLength() override { return static_cast<int32_t>(name_.size()); }
  const char16_t* GetName() override { return name_.c_str(); }
  int64_t GetSize() override { return size_; }
  uint16_t GetAttributes() override { return attributes_; }
  FileTime* GetCreationTime(FileTime* out) override { return Store(out, creationTime_); }
  FileTime* GetModificationTime(FileTime* out) override { return Store(out, modificationTime_); }
  FileTime* GetAccessTime(FileTime* out) override { return Store(out, accessTime_); }
  uint8_t GetState() override { return state_; }
  uint8_t GetCheckState() override { return checkState_; }
  void SetCheckState(uint8_t state) override { checkState_ = state; }
  IDataRunList* GetDataRunList() override { return extents_.get(); }
  uint32_t GetValidFields() override { return PROP_ALL_FILE_SYSTEM; }
  uint8_t GetMark() override { return mark_; }
  int32_t SetMark(uint8_t mark) override {
    mark_ = mark;
    return 1;
  }

  void SetName(std::u16string name) { name_ = std::move(name); }
  const std::u16string& Name() const { return name_; }
  void SetSize(int64_t size) { size_ = size; }
  void SetAttributes(uint16_t attributes) { attributes_ = attributes; }
  void SetTimes(FileTime creation, FileTime modification, FileTime access) {
    creationTime_ = creation;
    modificationTime_ = modification;
    accessTime_ = access;
  }
  FileTime ModificationTime() const { return modificationTime_; }
  void SetState(uint8_t state) { state_ = state; }
  void SetExtents(std::unique_ptr<CFATDataRunList> extents) { extents_ = std::move(extents); }
  CFATDataRunList* Extents() const { return extents_.get(); }

  // The entry's first cluster, and the first cluster of the folder that holds the entry
  // (-1 when unknown).
  uint32_t firstCluster = 0;
  int32_t parentCluster = -1;

 private:
  static FileTime* Store(FileTime* out, FileTime value) {
    if (out != nullptr) *out = value;
    return out;
  }

  std::u16string name_;
  int64_t size_ = 0;
  uint16_t attributes_ = 0;
  FileTime creationTime_ = 0;
  FileTime modificationTime_ = 0;
  FileTime accessTime_ = 0;
  uint8_t state_ = 0;
  uint8_t checkState_ = 0;
  uint8_t mark_ = 0;
  std::unique_ptr<CFATDataRunList> extents_;
};

// The FAT properties of `node`; null for a null node or properties of another kind (the
// folders a build makes up).
inline CFATFileProperties* FATPropertiesOf(CFileNode* node) {
  return node == nullptr ? nullptr : dynamic_cast<CFATFileProperties*>(node->GetProperties());
}

}  // namespace velmora
