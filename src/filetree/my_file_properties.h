// Properties whose every field is set from outside: for folders that exist only in the
// browser's view, for made-up roots, and for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filetree/stored_file_properties.h"

namespace velmora {

class CMyFileProperties : public CStoredFileProperties {
 public:
  explicit CMyFileProperties(std::u16string name = {}, uint16_t attributes = 0);
  ~CMyFileProperties() override = default;

  IDataRunList* GetDataRunList() override { return runs_.get(); }
  uint32_t GetValidFields() override { return validFields_; }
  // Returns 1, as the FAT and carved-file properties do.
  int32_t SetMark(uint8_t mark) override;

  // Each time setter also marks that time as valid.
  void SetCreationTime(FileTime time);
  void SetModificationTime(FileTime time);
  void SetAccessTime(FileTime time);
  // Starts as PROP_SIZE | PROP_ATTRIBUTES | PROP_STATE.
  void SetValidFields(uint32_t fields) { validFields_ = fields; }
  void SetDataRunList(std::unique_ptr<IDataRunList> runs) { runs_ = std::move(runs); }

 private:
  uint32_t validFields_ = PROP_SIZE | PROP_ATTRIBUTES | PROP_STATE;
  std::unique_ptr<IDataRunList> runs_;
};

}  // namespace velmora
