/*
 * Replaces the scan options' RAW type selection with every catalogue type.
 */
#include "app/raw_type_ids.h"

#include "app/scan_options.h"
#include "raw/raw_type_catalogue.h"

namespace velmora {

void ResetRawTypeSelection() { GetScanOptions().rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds(); }

}  // namespace velmora
