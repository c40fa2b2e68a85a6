// What the browser says above its tree when the scan that built it was stopped part way:
// how far the scan came, so the user knows files beyond that point are missing.
#pragma once

#include <cstdint>
#include <string>

#include "app/scan_and_build_flow.h"

namespace velmora {

// The share of the device the scan searched, in whole percent, at most 99 for a scan that
// stopped (it did not see the end) and 0 for a device of no sectors.
int32_t ScannedPercent(uint64_t sectorsRead, int64_t deviceSectors);

// "Scan stopped at 26% — results are partial" for a stopped scan; empty when it ran to the end.
std::string PartialScanNotice(const ScanAndBuildResult& result, int64_t deviceSectors);

}  // namespace velmora
