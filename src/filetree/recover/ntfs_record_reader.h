// What the writer needs from the NTFS reader beyond a file's extents: the data kept
// inside the file record, and the EFS metadata of an encrypted file. The writer sits
// above the scanners, so the NTFS side supplies an implementation of this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetree/file_node.h"

namespace velmora {

// Limits of what the reader hands over.
inline constexpr size_t NTFS_RESIDENT_DATA_MAX = 4096;
inline constexpr size_t NTFS_EFS_STREAM_MAX = 65536;

class INtfsRecordReader {
 public:
  virtual ~INtfsRecordReader() = default;

  // The value of the unnamed data attribute stored inside the node's file record, at
  // most NTFS_RESIDENT_DATA_MAX bytes. False when the record cannot be read or parsed.
  virtual bool ReadResidentData(CFileNode* node, std::vector<uint8_t>* out) = 0;
  // The node's EFS metadata stream (attribute type 0x100, "$EFS"), at most
  // NTFS_EFS_STREAM_MAX bytes. False when there is none or it cannot be read.
  virtual bool ReadEfsStream(CFileNode* node, std::vector<uint8_t>* out) = 0;
};

}  // namespace velmora
