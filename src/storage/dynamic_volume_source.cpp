#include "storage/dynamic_volume_source.h"

#include <algorithm>
#include <memory>

#include "storage/drive_list.h"
#include "storage/dynamic/dynamic_volumes.h"

namespace velmora {
namespace {

// The volume's device, with the member disks it reads from kept alive beside it.
class CDynamicVolumeSource : public IStorageDev {
 public:
  // Moving the list leaves the disks at their addresses, since each has its own unique_ptr, so the
  // device's pointers into it stay valid.
  CDynamicVolumeSource(DiskList disks, std::unique_ptr<IDynamicDevice> device)
      : disks_(std::move(disks)), device_(std::move(device)) {}
  ~CDynamicVolumeSource() override {
    device_.reset();  // before the disks it reads from
  }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    return device_->ReadSectors(buffer, start, count);
  }
  int64_t GetSectorCount() override { return device_->GetSectorCount(); }
  int GetDeviceType() override { return DEV_DYNAMIC_VOLUME; }

 private:
  DiskList disks_;
  std::unique_ptr<IDynamicDevice> device_;
};

}  // namespace

// A name shorter than the prefix does not match; the bare prefix does.
bool IsDynamicVolumeName(std::string_view name) {
  return name.substr(0, DYNAMIC_SOURCE_PREFIX.size()) == DYNAMIC_SOURCE_PREFIX;
}

SourceOpenResult OpenDynamicVolumeSource(const std::string& name,
                                         const std::vector<FileSystemProbeStep>& steps,
                                         std::vector<std::string>* memberPaths) {
  SourceOpenResult result;
  result.action = "open";
  // Strips eight characters without checking them, so "dynamic:G/V" leaves "G/V". The minimum
  // keeps substr from throwing on a shorter name.
  const std::string wanted = name.substr(std::min(name.size(), DYNAMIC_SOURCE_PREFIX.size()));
  DiskList disks;
  std::vector<UnopenedDisk> unopened;
  EnumeratePhysicalDisks(disks, &unopened);
  std::vector<IStorageDev*> members;
  for (auto& d : disks) members.push_back(d.get());
  CDynamicVolumeReader reader(steps);
  DynamicVolumeRecordList records;
  reader.ReadDynamicVolumes(members, records);
  for (auto& record : records) {
    const DynamicVolumeInfo& info = record->device->GetInfo();
    if (info.groupName + "/" + info.volumeName != wanted) continue;
    // Has to happen before `disks` is moved into the source. Each path is added once, and a member
    // without a listed disk adds none.
    if (memberPaths) {
      std::vector<DynamicMember> dm;
      record->device->GetMembers(dm);
      for (const auto& m : dm) {
        for (const auto& d : disks) {
          if (d.get() == m.disk &&
              std::find(memberPaths->begin(), memberPaths->end(), d->GetPath()) == memberPaths->end()) {
            memberPaths->push_back(d->GetPath());
          }
        }
      }
    }
    result.source.kind = SourceKind::Partition;
    result.source.sectors = record->device->GetSectorCount();
    result.source.bytes = result.source.sectors * SECTOR_SIZE;
    result.source.device =
        std::make_unique<CDynamicVolumeSource>(std::move(disks), std::move(record->device));
    result.ok = true;
    return result;
  }
  result.reason = "no dynamic volume of that name on the listed disks";
  // Adds the error of the first disk that permission kept closed, as the volume may lie on such a
  // disk.
  if (!unopened.empty()) result.reason += " (" + DescribeOpenError(unopened.front().error, true) + ")";
  result.message = "cannot open " + name + ": " + result.reason;
  return result;
}

// Opens the volume only to collect the paths and then drops it. No probe steps are needed, since
// members come from the database; an unknown name gives an empty list.
std::vector<std::string> DynamicVolumeMemberPaths(const std::string& name) {
  std::vector<std::string> paths;
  OpenDynamicVolumeSource(name, {}, &paths);
  return paths;
}

}  // namespace velmora
