/*
 * Overwrites the shared wizard options' type list, discarding any earlier selection.
 */
#include "app/screens/raw_type_ids.h"

#include "app/screens/wizard_scan_options.h"
#include "raw/raw_type_catalogue.h"

namespace velmora {

void ResetRawTypeSelection() { WizardScanOptions().rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds(); }

}  // namespace velmora
