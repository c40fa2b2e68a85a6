/*
 * Gives numbered access to counters that are stored as separate fields and an array, and names
 * them by the same numbers. The lookup table and the name table must therefore keep the same
 * order.
 */
#include "scan/search_statistics.h"

#include <cstddef>

namespace velmora {

uint64_t* SearchStatistics::Counter(int32_t index) {
  return const_cast<uint64_t*>(static_cast<const SearchStatistics*>(this)->Counter(index));
}

const uint64_t* SearchStatistics::Counter(int32_t index) const {
  // The totals are separate members, so a table of their addresses maps 0 to 7 onto them.
  const uint64_t* const totals[SEARCH_CHUNK_COUNTER_FIRST] = {
      &partitionTableCount, &fatBootRecordCount,  &fatFolderCount,       &fatFolderPartCount,
      &ntfsBootRecordCount, &ntfsFileRecordCount, &filesIdentifiedCount, &totalFilesFound};
  if (index < 0 || index >= SEARCH_STATISTICS_COUNT) return nullptr;
  if (index < SEARCH_CHUNK_COUNTER_FIRST) return totals[index];
  // Index 11, for example, reaches chunkCounters[3].
  return &chunkCounters[static_cast<size_t>(index - SEARCH_CHUNK_COUNTER_FIRST)];
}

void SearchStatistics::ResetChunkCounters() {
  // Counters 10, 12 and 13 keep their values from chunk to chunk. Each listed index is in range,
  // so Counter() cannot return null here.
  for (const int32_t index : {8, 9, 11, 14, 15}) *Counter(index) = 0;
}

const char* SearchStatisticName(int32_t index) {
  static const char* const names[SEARCH_STATISTICS_COUNT] = {
      "partitionTableCount", "fatBootRecordCount",  "fatFolderCount",       "fatFolderPartCount",
      "ntfsBootRecordCount", "ntfsFileRecordCount", "filesIdentifiedCount", "totalFilesFound",
      "chunkCounter8",       "chunkCounter9",       "chunkCounter10",       "chunkCounter11",
      "chunkCounter12",      "chunkCounter13",      "chunkCounter14",       "chunkCounter15"};
  if (index < 0 || index >= SEARCH_STATISTICS_COUNT) return "";
  return names[index];
}

}  // namespace velmora
