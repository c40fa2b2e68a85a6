#include "app/scan_and_build_flow.h"
#include "raw/raw_search_controller.h"
#include "scan/scan_options.h"
#include "scanners/exfat/exfat_search_controller.h"
#include "scanners/fat/fat_search_controller.h"
#include "scanners/ntfs/ntfs_search_controller.h"

namespace velmora {

ControllerList MakeScanControllers(const ScanOptions& options) {
  ControllerList controllers;
  // The FAT, NTFS and exFAT controllers join here, before the RAW one, unless options.rawOnly.
  if (!options.rawOnly) controllers.push_back(std::make_unique<CFATSearchController>());
  if (!options.rawOnly) controllers.push_back(std::make_unique<CNTFSSearchController>());
  if (!options.rawOnly) controllers.push_back(std::make_unique<CExFATSearchController>());
  if (options.rawEnabled) controllers.push_back(std::make_unique<CRAWSearchController>());
  return controllers;
}

}  // namespace velmora
