#include "app/screens/raw_type_ids.h"

#include "raw/raw_type_catalogue.h"
#include "scan/scan_options.h"

namespace velmora {

void ResetRawTypeSelection() { GetScanOptions().rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds(); }

}  // namespace velmora
