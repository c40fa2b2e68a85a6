// What a scanner knows of one found file; each file system has its own implementation.
#pragma once

#include <cstdint>
#include <string_view>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"

namespace velmora {

class IFileProperties {
 public:
  // Owns the name and the run list.
  virtual ~IFileProperties() = default;

  // Characters of the name (carved files count the terminating zero as well).
  virtual int32_t GetNameLength() = 0;
  virtual const char16_t* GetName() = 0;
  virtual int64_t GetSize() = 0;
  virtual uint16_t GetAttributes() = 0;
  // The time getters store into `out` and return it.
  virtual FileTime* GetCreationTime(FileTime* out) = 0;
  virtual FileTime* GetModificationTime(FileTime* out) = 0;
  virtual FileTime* GetAccessTime(FileTime* out) = 0;
  virtual uint8_t GetState() = 0;
  virtual uint8_t GetCheckState() = 0;
  virtual void SetCheckState(uint8_t state) = 0;
  // Null for folders and for files without stored data.
  virtual IDataRunList* GetDataRunList() = 0;
  virtual uint32_t GetValidFields() = 0;
  virtual uint8_t GetMark() = 0;
  // Stores the mark; what it returns is the implementation's (NTFS: the previous mark).
  virtual int32_t SetMark(uint8_t mark) = 0;
};

// The name up to its first zero: the length of a carved file's name counts the terminator,
// which is no part of the name to show, search or compare.
inline std::u16string_view NameView(IFileProperties* properties) {
  if (properties == nullptr || properties->GetName() == nullptr || properties->GetNameLength() <= 0)
    return {};
  const std::u16string_view name(properties->GetName(), static_cast<size_t>(properties->GetNameLength()));
  return name.substr(0, name.find(u'\0'));
}

}  // namespace velmora
