// What the lost-partition search reports while it runs. Every call comes from the search's
// worker thread.
#pragma once

#include <cstdint>

#include "partsearch/lost_partition_record.h"

namespace velmora {

class IPartitionSearchCallback {
 public:
  virtual ~IPartitionSearchCallback() = default;
  virtual void PumpMessages() {}
  // One proposal done.
  virtual void StepProgress() {}
  // Asked before every proposal; true ends the search with what was found so far.
  virtual bool IsCancelled() = 0;
  virtual void SetProgressStep(int32_t /*step*/) {}
  virtual void AdvanceProgress() {}
  // The proposals that will be made, at most: proposals shared by several algorithms and
  // those inside found volumes are skipped, so the count may stop short of `high`.
  virtual void SetProgressRange(int64_t /*low*/, int64_t /*high*/) {}
  virtual void SetProgressPosition(int32_t /*position*/) {}
  // Takes the record, with its partition device; the search goes on with a fresh one.
  virtual void OnPartitionFound(LostPartitionRecord record) = 0;
};

}  // namespace velmora
