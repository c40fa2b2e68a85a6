/*
 * Turns the sectors read by a stopped scan into a whole percentage and puts it into the notice
 * text of the current language.
 */
#include "app/screens/partial_scan_notice.h"

#include <algorithm>

#include "app/screens/ui_text.h"

namespace velmora {

int32_t ScannedPercent(uint64_t sectorsRead, int64_t deviceSectors) {
  if (deviceSectors <= 0) return 0;
  const auto total = static_cast<uint64_t>(deviceSectors);
  // More sectors read than the device has count as the whole device.
  const uint64_t read = std::min(sectorsRead, total);
  // Divided first where the product could overflow: a 2^57-sector device is not to be seen.
  const uint64_t percent = read > UINT64_MAX / 100 ? read / (total / 100) : read * 100 / total;
  // Division rounds down, so 1 of 3 sectors gives 33; a full count of 100 becomes 99.
  return static_cast<int32_t>(std::min<uint64_t>(percent, 99));
}

std::string PartialScanNotice(const ScanAndBuildResult& result, int64_t deviceSectors) {
  if (result.scanCompleted) return {};
  std::string text = Text(UiText::PartialScan);
  const std::string percent = std::to_string(ScannedPercent(result.sectorsRead, deviceSectors));
  if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, percent);
  return text;
}

}  // namespace velmora
