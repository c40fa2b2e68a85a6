// The figures of the saving window: its size texts, the bar's range and position for a
// 64-bit byte count, and the time left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The saved and total sizes, written as every other screen writes sizes.
std::string FormatSavedSize(uint64_t bytes);

// The bar counts bytes below 1 GiB and MiB from there, so that its int range holds any
// save; a save of 0 bytes gets the range 0 to 1.
int SaveBarMaximum(uint64_t totalBytes);
// The bar's position for `savedBytes` of `totalBytes` (full when there is nothing to save).
int SaveBarPosition(uint64_t savedBytes, uint64_t totalBytes);

// Whole seconds left, rounded up by one, once at least five seconds have passed and some
// bytes were saved; nullopt while it is too early to tell ("Calculating...").
std::optional<int64_t> SaveSecondsLeft(uint64_t totalBytes, uint64_t savedBytes, int64_t elapsedMs);

}  // namespace velmora
