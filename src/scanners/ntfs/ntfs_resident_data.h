// Data that the recovery writer takes from a file's record rather than from clusters: the
// value of a resident unnamed data attribute, and the EFS metadata of an encrypted file
// (the $LOGGED_UTILITY_STREAM, 0x100).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filetree/file_node.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Reads the record again and copies the first unnamed resident data value. False when the
// node has no NTFS properties, the record cannot be read or holds no such value, or the
// value is longer than `capacity`.
bool ReadResidentData(CFileNode* node, IStorageDev& device, uint8_t* buffer, size_t capacity, size_t* length);

// Copies the file's logged utility stream: resident, or read through its runs. False when it
// is missing, longer than `capacity`, or not every byte of it could be read.
bool ReadEfsStream(CFileNode* node, IStorageDev& device, uint8_t* buffer, size_t capacity, size_t* length);

}  // namespace velmora
