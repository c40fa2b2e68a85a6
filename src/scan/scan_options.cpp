/*
 * Maps switch numbers to option fields and turns the RAW settings into the choice of controllers.
 */
#include "scan/scan_options.h"

namespace velmora {

int32_t* ScanOptions::FileSystemSwitch(int32_t index) {
  // The inner cast picks the const overload; without it this call would recurse endlessly.
  // Dropping const again is sound, as this object is not const.
  return const_cast<int32_t*>(static_cast<const ScanOptions*>(this)->FileSystemSwitch(index));
}

const int32_t* ScanOptions::FileSystemSwitch(int32_t index) const {
  // Position is the switch number: index 6 gives useFirstFAT. The entries point into this object,
  // so a returned pointer is valid only while it lives.
  const int32_t* const switches[SCAN_FS_SWITCH_COUNT] = {&useBootSectors,
                                                         &switch1,
                                                         &switch2,
                                                         &checkEntryDates,
                                                         &checkEntryTimes,
                                                         &switch5,
                                                         &useFirstFAT,
                                                         &useSecondFAT,
                                                         &readBitmapClusterCount,
                                                         &useMftPieces,
                                                         &dropRecordsOutsidePieces};
  if (index < 0 || index >= SCAN_FS_SWITCH_COUNT) return nullptr;
  return switches[index];
}

// Any nonzero rawOnly counts as on.
bool WantsFileSystemControllers(const ScanOptions& options) { return options.rawOnly == 0; }

bool WantsRawController(const ScanOptions& options) { return options.rawEnabled != 0; }

}  // namespace velmora
