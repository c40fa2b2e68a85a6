// The fields every scanner keeps for a found file, and the getters of IFileProperties that
// just return them. Each file system's properties derive from it and add what is their own:
// the run list, which fields are valid, and what SetMark returns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "filetree/file_properties.h"

namespace velmora {

class CStoredFileProperties : public IFileProperties {
 public:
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
  uint8_t GetMark() override { return mark_; }

  void SetName(std::u16string name) { name_ = std::move(name); }
  const std::u16string& Name() const { return name_; }
  void SetSize(int64_t size) { size_ = size; }
  void SetAttributes(uint16_t attributes) { attributes_ = attributes; }
  void SetState(uint8_t state) { state_ = state; }

 protected:
  CStoredFileProperties() = default;
  CStoredFileProperties(std::u16string name, uint16_t attributes)
      : name_(std::move(name)), attributes_(attributes) {}

  std::u16string name_;
  int64_t size_ = 0;
  uint16_t attributes_ = 0;
  FileTime creationTime_ = 0;
  FileTime modificationTime_ = 0;
  FileTime accessTime_ = 0;
  uint8_t state_ = 0;
  uint8_t checkState_ = 0;
  uint8_t mark_ = 0;

 private:
  static FileTime* Store(FileTime* out, FileTime value) {
    if (out != nullptr) *out = value;
    return out;
  }
};

}  // namespace velmora
