#include "app/save_progress_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/format_byte_size.h"

namespace velmora {
namespace {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = KIB * 1024;
constexpr uint64_t GIB = MIB * 1024;
// Below this many milliseconds the rate is too unsteady for an estimate.
constexpr int64_t ESTIMATE_AFTER_MS = 5000;

}  // namespace

std::string FormatSavedSize(uint64_t bytes) {
  // Sizes above what a signed count holds are beyond any device.
  return FormatByteSize(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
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
