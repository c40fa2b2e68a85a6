// What one NTFS base file record tells about its file, and how it is made from the record
// and the extension records its attribute list names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filetree/stored_file_properties.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_name.h"

namespace velmora {

// An extension record of a file: where it lies and which record it is.
struct NtfsExtensionRecord {
  uint64_t sector = 0;
  int64_t recordNumber = -1;
};

class CNTFSFileProperties : public CStoredFileProperties {
 public:
  CNTFSFileProperties() = default;
  ~CNTFSFileProperties() override = default;

  IDataRunList* GetDataRunList() override { return runs_.get(); }
  uint32_t GetValidFields() override { return PROP_ALL_FILE_SYSTEM; }
  // Returns the previous mark.
  int32_t SetMark(uint8_t mark) override;

  // The sector of the base record, to read it again (resident data, EFS stream).
  uint64_t GetRecordSector() const { return recordSector_; }
  const std::vector<NtfsExtensionRecord>& GetExtensionRecords() const { return extensions_; }
  void SetExtensionRecords(std::vector<NtfsExtensionRecord> records) { extensions_ = std::move(records); }

  // A size that the record left negative becomes the clusters of the runs in bytes.
  void FixNegativeSize(int32_t sectorsPerCluster);

 private:
  friend class NtfsPropertiesBuilder;

  uint64_t recordSector_ = 0;
  std::unique_ptr<IDataRunList> runs_;
  std::vector<NtfsExtensionRecord> extensions_;
};

// The longest name a properties object keeps, in UTF-16 code units.
inline constexpr size_t NTFS_MAX_NAME_LENGTH = 260;

// Makes the properties of the file whose (validated, fixed-up) base record and extension
// records `records` holds. `parent` receives the parent's record number from the file names
// (the second name's parent if it is 5 or more, else the first's if it is above 4, else the
// chosen name's). Null when the record has no usable file name. `clusterLimit` bounds the
// data runs (the volume's cluster count when known); `sectorsPerCluster` > 0 turns a size
// left negative into the clusters of the runs.
//
// A record with two or more hard links (names outside the DOS namespace, see FileLinkNames)
// gives one properties object per link: `link` picks the name, and `parent` is that name's
// own parent. Null for a `link` the record does not have.
std::unique_ptr<CNTFSFileProperties> MakeProperties(const NtfsFileRecordSet& records, uint64_t recordSector,
                                                    int64_t* parent, int32_t sectorsPerCluster = 0,
                                                    int64_t clusterLimit = INT64_MAX, size_t link = 0);

// The record's hard links: its file names outside the DOS namespace (a DOS name is the
// short alias of the Win32 name beside it, in the same folder), in attribute order.
std::vector<NtfsFileName> FileLinkNames(const NtfsFileRecordSet& records);

}  // namespace velmora
