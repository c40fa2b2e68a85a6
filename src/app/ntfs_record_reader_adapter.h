// The writer's view of the NTFS reader: data kept inside a file's record and the EFS
// metadata stream, re-read from the device the tree was built from.
#pragma once

#include <cstdint>
#include <vector>

#include "filetree/recover/ntfs_record_reader.h"

namespace velmora {

class IStorageDev;

class NtfsRecordReaderAdapter : public INtfsRecordReader {
 public:
  // `device` (not owned) is the device the tree's record sectors refer to.
  explicit NtfsRecordReaderAdapter(IStorageDev* device) : device_(device) {}

  bool ReadResidentData(CFileNode* node, std::vector<uint8_t>* out) override;
  bool ReadEfsStream(CFileNode* node, std::vector<uint8_t>* out) override;

 private:
  IStorageDev* device_;
};

}  // namespace velmora
