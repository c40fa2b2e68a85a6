#include "scanners/file_system_probes.h"

#include <vector>

#include "scanners/fat/fat_boot_sector.h"
#include "storage/bitlocker_probe.h"

namespace velmora {
namespace {

// The boot sector plus what follows it: enough for the FAT32 FSInfo sector as well.
constexpr int64_t kFATProbeSectors = 4;

}  // namespace

bool ProbeNTFSFileSystem(IStorageDev& /*device*/, int64_t /*start*/, FileSystemProbe& /*probe*/) {
  // NOT YET: the NTFS boot-sector test, total sectors, sectors per cluster and the volume
  // name come with the NTFS metadata reader. Until then NTFS volumes are not recognised here.
  return false;
}

bool ProbeFATFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  std::vector<uint8_t> sectors(static_cast<size_t>(kFATProbeSectors * SECTOR_SIZE));
  if (!device.ReadSectors(sectors.data(), start, kFATProbeSectors)) return false;
  const FATBootSector boot(ByteSpan(sectors).first(SECTOR_SIZE));
  if (!boot.IsFAT()) return false;
  probe = FileSystemProbe{};
  probe.fileSystemType = boot.GetFATType();
  probe.totalSectors = boot.TotalSectors();
  // NOT YET: the volume label is the first live root-directory entry with attribute 0x08;
  // reading it needs the FAT directory-entry parser and the FAT readers of the FAT scanner.
  // Until they exist the probe reports no label.
  return true;
}

bool ProbeExFATFileSystem(IStorageDev& /*device*/, int64_t /*start*/, FileSystemProbe& /*probe*/) {
  // NOT YET: mounting the exFAT reader on a view that starts at `start` gives the type,
  // total sectors and label. Until that reader exists exFAT volumes are not recognised here.
  return false;
}

std::vector<FileSystemProbeStep> MakeFileSystemProbeSteps() {
  return {
      {"NTFS", ProbeNTFSFileSystem},
      {"FAT", ProbeFATFileSystem},
      {"exFAT", ProbeExFATFileSystem},
      MakeBitLockerProbeStep(),
  };
}

}  // namespace velmora
