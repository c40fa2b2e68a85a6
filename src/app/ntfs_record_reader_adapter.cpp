/*
 * Lets the reading functions, which fill a fixed buffer and report a length, serve a vector: it is
 * sized to the maximum, filled, then cut to the reported length, or emptied if the read fails.
 */
#include "app/ntfs_record_reader_adapter.h"

#include "scanners/ntfs/ntfs_resident_data.h"

namespace velmora {

bool NtfsRecordReaderAdapter::ReadResidentData(CFileNode* node, std::vector<uint8_t>* out) {
  if (device_ == nullptr || out == nullptr) return false;
  out->assign(NTFS_RESIDENT_DATA_MAX, 0);
  size_t length = 0;
  // The qualifier is needed, because the member of the same name hides the free function.
  if (!velmora::ReadResidentData(node, *device_, out->data(), out->size(), &length)) {
    out->clear();
    return false;
  }
  out->resize(length);
  return true;
}

bool NtfsRecordReaderAdapter::ReadEfsStream(CFileNode* node, std::vector<uint8_t>* out) {
  if (device_ == nullptr || out == nullptr) return false;
  out->assign(NTFS_EFS_STREAM_MAX, 0);
  size_t length = 0;
  if (!velmora::ReadEfsStream(node, *device_, out->data(), out->size(), &length)) {
    out->clear();
    return false;
  }
  out->resize(length);
  return true;
}

}  // namespace velmora
