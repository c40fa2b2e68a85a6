// An exFAT volume found by the whole-device scan: where it starts and the geometry its tree
// is read with, from its boot region or, when both boot regions are gone, worked out from
// its root directory and up-case table.
#pragma once

#include <cstdint>

#include "scan/searched_partition_info.h"
#include "scanners/exfat/exfat_boot_sector.h"

namespace velmora {

class CSearchedExFATPartitionInfo : public CSearchedPartitionInfo {
 public:
  ExFATBootSector boot;
  // True when `boot` does not come from a main boot region at the start (it comes from the
  // backup region, or was worked out): the tree is then read without the boot region tests.
  bool readWithoutMainRegion = false;
};

}  // namespace velmora
