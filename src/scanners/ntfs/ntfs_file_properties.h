// What one NTFS base file record tells about its file, and how it is made from the record
// and the extension records its attribute list names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filetree/file_properties.h"
#include "scanners/ntfs/ntfs_attribute.h"

namespace velmora {

// An extension record of a file: where it lies and which record it is.
struct NtfsExtensionRecord {
  uint64_t sector = 0;
  int64_t recordNumber = -1;
};

class CNTFSFileProperties : public IFileProperties {
 public:
  CNTFSFileProperties() = default;
  ~CNTFSFileProperties() override = default;

  int32_t GetNameLength() override { return static_cast<int32_t>(name_.size()); }
  const char16_t* GetName() override { return name_.c_str(); }
  int64_t GetSize() override { return size_; }
  uint16_t GetAttributes() override { return attributes_; }
  FileTime* GetCreationTime(FileTime* out) override { return Store(out, creationTime_); }
  FileTime* GetModificationTime(FileTime* out) override { return Store(out, modificationTime_); }
  FileTime* GetAccessTime(FileTime* out) override { return Store(out, accessTime_); }
  uint8_t GetState() override { return state_; }
  uint8_t GetCheckState() override { return checkState_; }
  void SetCheckState(uint8_t state) override { checkState_ = state; }
  IDataRunList* GetDataRunList() override { return runs_.get(); }
  uint32_t GetValidFields() override { return PROP_ALL_FILE_SYSTEM; }
  uint8_t GetMark() override { return mark_; }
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
  static FileTime* Store(FileTime* out, FileTime value);

  std::u16string name_;
  int64_t size_ = 0;
  uint16_t attributes_ = 0;
  FileTime creationTime_ = 0;
  FileTime modificationTime_ = 0;
  FileTime accessTime_ = 0;
  uint8_t state_ = 0;
  uint8_t checkState_ = 0;
  uint8_t mark_ = 0;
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
std::unique_ptr<CNTFSFileProperties> MakeProperties(const NtfsFileRecordSet& records, uint64_t recordSector,
                                                    int64_t* parent, int32_t sectorsPerCluster = 0,
                                                    int64_t clusterLimit = INT64_MAX);

}  // namespace velmora
