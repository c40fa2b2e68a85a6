// Progress of the whole-device scan, implemented by the "Full Scan" window (or the command
// line's progress bar). Called from the scan's worker thread only.
#pragma once

#include <cstdint>

#include "scan/search_statistics.h"

namespace velmora {

class IIntelligentSearchCallback {
 public:
  virtual ~IIntelligentSearchCallback() = default;
  virtual void SetProgress(uint64_t chunkIndex) = 0;
  virtual void SetRange(uint64_t first, uint64_t last) = 0;
  // Checked before every chunk; true stops the scan, which still ends its controllers.
  virtual bool IsCancelled() = 0;
  virtual void PumpMessages() = 0;
  virtual void GetStatistics(SearchStatistics* out) = 0;
  virtual void SetStatistics(const SearchStatistics* in) = 0;
};

}  // namespace velmora
