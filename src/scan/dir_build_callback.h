// Progress of a tree build. Operations 1 to 5 return -1 once the user has asked to stop,
// else 0. The NTFS, FAT and RAW builders use BeginStep to Poll and LoadText; the exFAT
// build uses Advance with the total operations instead.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class IDIRBuildCallback {
 public:
  virtual ~IDIRBuildCallback() = default;
  // Shows `text`, sets the range to [0, total] at position 0 and restarts the elapsed clock.
  virtual int32_t BeginStep(const wchar_t* text, int32_t total) = 0;
  virtual int32_t Advance(int32_t delta) = 0;
  virtual int32_t SetPosition(int32_t position) = 0;
  // Moves the position to the end of the range.
  virtual int32_t EndStep() = 0;
  // Refreshes the elapsed time (at most every 500 ms) and reports a stop request.
  virtual int32_t Poll() = 0;
  // The total the window measures progress against; 1 unless an implementation keeps one.
  virtual int32_t GetProgressTotal();
  // Stores the total; an implementation without one ignores it. Returns 0.
  virtual int32_t SetProgressTotal(int32_t total);
  // Non-zero once the user has asked to stop; 0 unless an implementation tracks it.
  virtual int32_t IsStopRequested();
  // The text with that number; by default the English text of the scanners' table.
  virtual void LoadText(std::wstring* out, int32_t textId);
};

}  // namespace velmora
