// The uppercase table of a freshly formatted NTFS volume ($UpCase, record 10): 65536 UTF-16
// entries, 131072 bytes, each the uppercase form of its own index. Kept as runs of entries
// that differ from the identity; NtfsUpcaseTable() expands them once.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

// Entries first, first + step, ... (count of them) map to themselves + delta (mod 65536).
struct UpcaseRun {
  uint16_t first;
  uint16_t count;
  uint16_t delta;
  uint16_t step;
};

std::span<const UpcaseRun> NtfsUpcaseRuns();

// The table as it lies on disk: 131072 bytes, little-endian entries.
std::span<const uint8_t> NtfsUpcaseTable();

}  // namespace velmora
