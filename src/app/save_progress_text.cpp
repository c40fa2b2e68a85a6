#include "app/save_progress_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace velmora {
namespace {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = KIB * 1024;
constexpr uint64_t GIB = MIB * 1024;
// Below this many milliseconds the rate is too unsteady for an estimate.
constexpr int64_t ESTIMATE_AFTER_MS = 5000;

}  // namespace

std::string FormatSavedSize(uint64_t bytes) {
  char text[48];
  if (bytes >= GIB) {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / static_cast<double>(GIB));
  } else if (bytes >= MIB) {
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / static_cast<double>(MIB));
  } else if (bytes >= KIB) {
    std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(bytes) / static_cast<double>(KIB));
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 " Byte", bytes);
  }
  return text;
}

int SaveBarMaximum(uint64_t totalBytes) {
  if (totalBytes == 0) return 1;
  return static_cast<int>(totalBytes < GIB ? totalBytes : totalBytes / MIB);
}

int SaveBarPosition(uint64_t savedBytes, uint64_t totalBytes) {
  if (totalBytes == 0) return 1;
  // Encrypted files may count a block more than their size for a moment.
  savedBytes = std::min(savedBytes, totalBytes);
  return static_cast<int>(totalBytes < GIB ? savedBytes : savedBytes / MIB);
}

std::optional<int64_t> SaveSecondsLeft(uint64_t totalBytes, uint64_t savedBytes, int64_t elapsedMs) {
  if (elapsedMs < ESTIMATE_AFTER_MS || savedBytes == 0) return std::nullopt;
  const uint64_t left = totalBytes > savedBytes ? totalBytes - savedBytes : 0;
  // In floating point: bytes times milliseconds overflows 64 bits for large saves.
  const double ms =
      static_cast<double>(left) * static_cast<double>(elapsedMs) / static_cast<double>(savedBytes);
  return static_cast<int64_t>(ms / 1000.0) + 1;
}

}  // namespace velmora
