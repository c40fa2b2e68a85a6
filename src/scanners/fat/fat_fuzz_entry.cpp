/*
 * Wraps the input in an in-memory device and drives FATDirectoryBuilder over it in two ways: a
 * full WalkTree with the geometry a boot sector gives, or ParseEntries alone on a fixed
 * one-sector-per-cluster FAT16 setup. The results are dropped, and each call makes its own device
 * and builder, so no state passes between inputs.
 */
#include "scanners/fat/fat_fuzz_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_directory_builder.h"
#include "scanners/fat/fat_table.h"
#include "scanners/fat/fat_volume_label.h"
#include "storage/devices/bytes_dev.h"

namespace velmora {
void FuzzFATBootSector(const uint8_t* data, size_t size) {
  const FATBootSector boot(ByteSpan(data, size));
  if (!boot.IsFAT()) return;
  CBytesDev device(data, size);
  ReadFATVolumeLabel(device, 0, boot);
  std::unique_ptr<CTwoFATTable> table =
      MakeFATTable(&device, boot.GetFATType(), boot.FirstFATSector(0), boot.SectorsPerFAT(), true, true);
  FATBuildSetup setup;
  setup.device = &device;
  setup.fatType = boot.GetFATType();
  setup.sectorsPerCluster = boot.SectorsPerCluster();
  setup.rootCluster = boot.RootCluster();
  setup.rootDirSectors = boot.RootDirSectors();
  setup.rootDirSector = boot.RootDirSector(0);
  setup.firstDataSector = boot.FirstDataSector(0);
  // The boot sector may claim more than the input holds, so the smaller count wins: 1,000,000
  // claimed sectors over 2,048 bytes become 4.
  setup.totalSectors = std::min<int64_t>(boot.TotalSectors(), device.GetSectorCount());
  setup.table = table.get();
  FATDirectoryBuilder builder(setup);
  builder.WalkTree(0);
}

void FuzzFATDirectory(const uint8_t* data, size_t size) {
  CBytesDev device(data, size);
  FATBuildSetup setup;
  setup.device = &device;
  setup.fatType = FS_FAT16;
  setup.sectorsPerCluster = 1;
  setup.totalSectors = device.GetSectorCount();
  FATDirectoryBuilder builder(setup);
  CFileSystemNode* root = builder.MakeRoot(0);
  builder.ParseEntries(ByteSpan(data, size), root, std::nullopt, false);
  // Adds to the same root again, now as cluster 5 and with stopAtInvalid set.
  builder.ParseEntries(ByteSpan(data, size), root, 5, true);
}

}  // namespace velmora
