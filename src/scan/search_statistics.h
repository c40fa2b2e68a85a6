// Counters of the whole-device scan. The first eight are running totals that the progress
// window shows; the last eight are per-chunk working counters that belong to the controllers.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

inline constexpr int32_t SEARCH_STATISTICS_COUNT = 16;
inline constexpr int32_t SEARCH_CHUNK_COUNTER_FIRST = 8;

struct SearchStatistics {
  uint64_t partitionTableCount = 0;   // 0: no current controller writes it
  uint64_t fatBootRecordCount = 0;    // 1: FAT
  uint64_t fatFolderCount = 0;        // 2: FAT
  uint64_t fatFolderPartCount = 0;    // 3: FAT
  uint64_t ntfsBootRecordCount = 0;   // 4: NTFS
  uint64_t ntfsFileRecordCount = 0;   // 5: NTFS
  uint64_t filesIdentifiedCount = 0;  // 6: RAW
  uint64_t totalFilesFound = 0;       // 7: NTFS file records, FAT and RAW files
  // Counters 8 to 15: chunkCounters[0] is counter 8.
  std::array<uint64_t, 8> chunkCounters{};

  // Counter `index` (0 to 15); null for any other number.
  uint64_t* Counter(int32_t index);
  const uint64_t* Counter(int32_t index) const;
  // The driver zeroes counters 8, 9, 11, 14 and 15 before every chunk.
  void ResetChunkCounters();

  bool operator==(const SearchStatistics&) const = default;
};

// The field name of counter `index` ("partitionTableCount" ... "chunkCounter15"), or "".
const char* SearchStatisticName(int32_t index);

}  // namespace velmora
