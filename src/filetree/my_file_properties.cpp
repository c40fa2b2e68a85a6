/*
 * Stores values given from outside; each time setter also raises its valid bit so that
 * GetValidFields reports the time.
 */
#include "filetree/my_file_properties.h"

#include <utility>

namespace velmora {

CMyFileProperties::CMyFileProperties(std::u16string name, uint16_t attributes)
    : CStoredFileProperties(std::move(name), attributes) {}

int32_t CMyFileProperties::SetMark(uint8_t mark) {
  mark_ = mark;
  return 1;
}

void CMyFileProperties::SetCreationTime(FileTime time) {
  creationTime_ = time;
  // A later SetValidFields replaces the whole mask and drops this bit unless it is passed again.
  validFields_ |= PROP_CREATION_TIME;
}

void CMyFileProperties::SetModificationTime(FileTime time) {
  modificationTime_ = time;
  validFields_ |= PROP_MODIFICATION_TIME;
}

void CMyFileProperties::SetAccessTime(FileTime time) {
  accessTime_ = time;
  validFields_ |= PROP_ACCESS_TIME;
}

}  // namespace velmora
