#include "scanners/file_system_probes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scanners/exfat/exfat_boot_region.h"
#include "scanners/exfat/exfat_volume.h"
#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_volume_label.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_volume_label.h"
#include "storage/devices/byte_reader.h"
#include "storage/devices/volume_dev.h"
#include "storage/tables/bitlocker_probe.h"

namespace velmora {
namespace {

// The boot sector plus what follows it: enough for the FAT32 FSInfo sector as well.
constexpr int64_t kFATProbeSectors = 4;

}  // namespace

bool ProbeNTFSFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  std::vector<uint8_t> sector(static_cast<size_t>(SECTOR_SIZE));
  if (!device.ReadSectors(sector.data(), start, 1)) return false;
  if (!IsNtfsBootSector(sector)) return false;
  const NtfsBootSector boot(sector);
  FileSystemProbe found;
  found.fileSystemType = FS_NTFS;
  // The whole 64-bit count: its low 32 bits alone would misstate volumes above 2 TiB.
  const uint64_t total = boot.TotalSectors().value_or(0);
  found.totalSectors = total > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(total);
  found.sectorsPerCluster = boot.SectorsPerCluster().value_or(0);
  // The label is record 3 of the MFT; a volume whose MFT cannot be read has none.
  const auto mftOffset = boot.ClusterToSector(boot.MftCluster().value_or(0));
  const auto mftSector = mftOffset ? CheckedAdd(start, *mftOffset) : std::nullopt;
  std::u16string label;
  if (mftSector &&
      ReadVolumeLabel(device, *mftSector, label, boot.RecordSize() != 0 ? boot.RecordSize() : 1024)) {
    found.volumeLabel = label.substr(0, PROBE_LABEL_MAX);
  }
  probe = std::move(found);
  return true;
}

bool ProbeFATFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  std::vector<uint8_t> sectors(static_cast<size_t>(kFATProbeSectors * SECTOR_SIZE));
  // All four sectors must be readable, although only the first is parsed as the boot sector.
  if (!device.ReadSectors(sectors.data(), start, kFATProbeSectors)) return false;
  const FATBootSector boot(ByteSpan(sectors).first(SECTOR_SIZE));
  if (!boot.IsFAT()) return false;
  probe = FileSystemProbe{};
  probe.fileSystemType = boot.GetFATType();
  probe.totalSectors = boot.TotalSectors();
  if (auto label = ReadFATVolumeLabel(device, start, boot)) {
    probe.volumeLabel = label->substr(0, PROBE_LABEL_MAX);
  }
  return true;
}

bool ProbeExFATFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  if (start < 0) return false;
  CVolumeDev volume(&device, start);
  ExFATMountProblem problem = ExFATMountProblem::kNone;
  const std::unique_ptr<ExFATVolume> mounted = ExFATVolume::Mount(&volume, &problem);
  if (!mounted) {
    // A source cut short at the cluster heap (an image copy that stopped) has a sound boot
    // region and its root directory past the end: the volume is still listed, as a FAT
    // volume cut there is, so that the cut is reported.
    if (problem != ExFATMountProblem::kRootUnreadable) return false;
    const ExFATBootRegionCheck region = ReadExFATBootRegion(volume, 0);
    if (!region.boot) return false;
    const std::optional<uint64_t> root = region.boot->ClusterByteOffset(region.boot->rootCluster);
    const auto deviceBytes =
        static_cast<uint64_t>(std::max<int64_t>(0, volume.GetSectorCount())) * SECTOR_SIZE;
    if (!root || *root < deviceBytes) return false;
    probe = FileSystemProbe{};
    probe.fileSystemType = FS_EXFAT;
    probe.totalSectors = region.boot->VolumeDeviceSectors();
    return true;
  }
  probe = FileSystemProbe{};
  probe.fileSystemType = FS_EXFAT;
  probe.totalSectors = mounted->Boot().VolumeDeviceSectors();
  probe.volumeLabel = mounted->Label().substr(0, PROBE_LABEL_MAX);
  return true;
}

// A new probe must stand ahead of any step that would also accept its volumes, since later steps
// are not asked after a match.
std::vector<FileSystemProbeStep> MakeFileSystemProbeSteps() {
  return {
      {"NTFS", ProbeNTFSFileSystem},
      {"FAT", ProbeFATFileSystem},
      {"exFAT", ProbeExFATFileSystem},
      MakeBitLockerProbeStep(),
  };
}

}  // namespace velmora
