// Rebuilds the dynamic volumes of the listed disks: each disk's LDM database is read, its
// volumes checked, and every valid volume gets an IDynamicDevice over the member pieces found
// on the listed disks. Every member disk carries the same database, so a volume met again on
// another member is listed once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/dynamic/dynamic_device.h"
#include "storage/dynamic/ldm_database.h"
#include "storage/tables/file_system_probe.h"

namespace velmora {

inline constexpr size_t DYNAMIC_LABEL_MAX = 99;  // 100 wide characters with the NUL

struct DynamicVolumeRecord {
  int64_t sizeSectors = 0;
  std::string typeName;  // GetDynamicVolumeTypeName
  int32_t fileSystemType = FS_UNKNOWN;
  std::u16string volumeLabel;
  // Where the volume is mounted ("" when it is not): Linux has no drive letters.
  std::string mountPoint;
  std::unique_ptr<IDynamicDevice> device;
};

using DynamicVolumeRecordList = std::vector<std::unique_ptr<DynamicVolumeRecord>>;

// Tells where a dynamic volume is mounted, from its group and volume names; "" when nowhere.
using DynamicMountLookup = std::function<std::string(const std::string& group, const std::string& volume)>;

class CDynamicVolumeReader {
 public:
  // `steps` recognise the file systems (the partition-table analysis uses the same ones).
  explicit CDynamicVolumeReader(std::vector<FileSystemProbeStep> steps, DynamicMountLookup mounts = {});

  // For each disk, in order: read its database and append a record for every valid volume
  // not already in `records`. The disks must outlive the records' devices.
  void ReadDynamicVolumes(const std::vector<IStorageDev*>& disks, DynamicVolumeRecordList& records);

  // The volumes of one database over the given disks (whose PRIVHEAD disk ids are `diskIds`,
  // "" for a disk without one). Exposed for the tests and the fuzz target.
  std::vector<std::unique_ptr<IDynamicDevice>> BuildVolumes(const LdmDatabase& db,
                                                            const std::vector<IStorageDev*>& disks,
                                                            const std::vector<std::string>& diskIds);

  // What was found wrong in the databases read so far (each line is also logged).
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  void Note(const std::string& line);
  bool Probe(IStorageDev& device, int64_t start, FileSystemProbe& probe);

  std::vector<FileSystemProbeStep> steps_;
  DynamicMountLookup mounts_;
  std::vector<std::string> notes_;
};

}  // namespace velmora
