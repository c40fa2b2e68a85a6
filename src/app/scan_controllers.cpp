/*
 * Turns the scan options into the list of controllers a scan runs with, each one built on the
 * caller's context. The file-system controllers come first and the RAW one last.
 */
#include "app/scan_and_build_flow.h"
#include "raw/raw_search_controller.h"
#include "scan/scan_context.h"
#include "scanners/exfat/exfat_search_controller.h"
#include "scanners/fat/fat_search_controller.h"
#include "scanners/ntfs/ntfs_search_controller.h"

namespace velmora {

ControllerList MakeScanControllers(ScanContext& context) {
  const ScanOptions& options = context.Options();
  ControllerList controllers;
  // The FAT, NTFS and exFAT controllers join here, before the RAW one, unless options.rawOnly.
  if (!options.rawOnly) controllers.push_back(std::make_unique<CFATSearchController>(context));
  if (!options.rawOnly) controllers.push_back(std::make_unique<CNTFSSearchController>(context));
  if (!options.rawOnly) controllers.push_back(std::make_unique<CExFATSearchController>(context));
  // Carving has its own switch, so rawOnly without rawEnabled gives an empty list.
  if (options.rawEnabled) controllers.push_back(std::make_unique<CRAWSearchController>(context));
  return controllers;
}

}  // namespace velmora
