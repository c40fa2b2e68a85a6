// The NTFS test image loaded into a memory device, with its records read through the reader.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filetree/file_node.h"
#include "scanners/ntfs/ntfs_data_run_lists.h"
#include "scanners/ntfs/ntfs_file_properties.h"
#include "support/memory_dev.h"
#include "support/sha256.h"

namespace velmora::test {

struct GoldenEntry {
  int64_t record = 0;
  bool deleted = false;
  int64_t size = 0;
  int64_t mtimeUnixNs = 0;
  std::string sha256;
  std::string path;
};

std::vector<GoldenEntry> LoadGolden(const std::string& relativePath);

// Unix nanoseconds of a Windows file time.
int64_t FileTimeToUnixNs(uint64_t fileTime);

class NtfsImage {
 public:
  // Unpacks tests/data/ntfs/ntfs_files.img.gz; Error() is non-empty when that failed.
  NtfsImage();
  const std::string& Error() const { return error_; }
  MemoryDev& Device() { return *device_; }
  std::vector<uint8_t> BootSector();
  int32_t SectorsPerCluster();
  int32_t RecordSize();
  // The raw bytes of one record (no fixups applied), found through the MFT's runs.
  std::vector<uint8_t> RawRecord(int64_t recordNumber);
  int64_t RecordSectorOf(int64_t recordNumber);
  const CNoneResidentNTFSDataRunList& MftRuns() const { return mftRuns_; }

 private:
  std::string error_;
  std::unique_ptr<MemoryDev> device_;
  CNoneResidentNTFSDataRunList mftRuns_;
};

}  // namespace velmora::test
