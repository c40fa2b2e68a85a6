// libFuzzer target: arbitrary bytes as an NTFS file record, validated and prepared, then
// read for the tree rebuild and as an index buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scanners/ntfs/index_buffer.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_record_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> record(data, data + size);
  velmora::ValidateFileRecord(record);
  velmora::ParseIndexBuffer(record);
  velmora::NtfsRecordSource source;  // no device: attribute lists are not followed
  source.layout.sectorsPerCluster = 8;
  auto info = velmora::ReadRecordInfo(record, 0, -1, source);
  return 0;
}
