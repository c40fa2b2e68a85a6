// Properties whose every field is set from outside: for folders that exist only in the
// browser's view, for made-up roots, and for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filetree/file_properties.h"

namespace velmora {

class CMyFileProperties : public IFileProperties {
 public:
  explicit CMyFileProperties(std::u16string name = {}, uint16_t attributes = 0);
  ~CMyFileProperties() override = default;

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
  IDataRunList* GetDataRunList() override { return runs_.get(); }
  uint32_t GetValidFields() override { return validFields_; }
  uint8_t GetMark() override { return mark_; }
  // Returns 1, as the FAT and carved-file properties do.
  int32_t SetMark(uint8_t mark) override;

  void SetName(std::u16string name) { name_ = std::move(name); }
  void SetSize(int64_t size) { size_ = size; }
  void SetAttributes(uint16_t attributes) { attributes_ = attributes; }
  // Each time setter also marks that time as valid.
  void SetCreationTime(FileTime time);
  void SetModificationTime(FileTime time);
  void SetAccessTime(FileTime time);
  void SetState(uint8_t state) { state_ = state; }
  // Starts as PROP_SIZE | PROP_ATTRIBUTES | PROP_STATE.
  void SetValidFields(uint32_t fields) { validFields_ = fields; }
  void SetDataRunList(std::unique_ptr<IDataRunList> runs) { runs_ = std::move(runs); }

 private:
  static FileTime* Store(FileTime* out, FileTime value);

  std::u16string name_;
  int64_t size_ = 0;
  uint16_t attributes_ = 0;
  FileTime creationTime_ = 0;
  FileTime modificationTime_ = 0;
  FileTime accessTime_ = 0;
  uint8_t state_ = 0;
  uint8_t checkState_ = 0;
  uint8_t mark_ = 0;
  uint32_t validFields_ = PROP_SIZE | PROP_ATTRIBUTES | PROP_STATE;
  std::unique_ptr<IDataRunList> runs_;
};

}  // namespace velmora
