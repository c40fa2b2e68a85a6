/*
 * Reads the size limit from the scan options at each call.
 */
#include "raw/analysers/analyser_util.h"

#include "scan/scan_options.h"

namespace velmora {

int64_t RawMaxFileSize() { return GetScanOptions().rawMaxFileSize; }

}  // namespace velmora
