/*
 * Passes the scan's and the tree build's progress to the bar they are given; the build steps also
 * return Poll(), through which a stop request reaches the builder.
 */
#include "cli/scan_progress.h"

#include <string>

#include "cli/interrupts.h"
#include "scan/intelligent_search_controller.h"
#include "storage/devices/storage_dev.h"

namespace velmora::cli {
namespace {

// Wide characters beyond ASCII become '?', and null gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

}  // namespace

void CliScanCallback::SetProgress(uint64_t chunkIndex) {
  // The index counts from 0, so chunk 0 is shown as 1 done.
  bar_.Update(chunkIndex + 1);
  MaybeInterruptAt(InterruptPhase::Scan, chunkIndex + 1);
}

void CliScanCallback::SetRange(uint64_t first, uint64_t last) {
  bar_.Start("Scanning", last - first, static_cast<uint64_t>(SCAN_CHUNK_SECTORS) * SECTOR_SIZE);
}

int32_t CliBuildCallback::BeginStep(const wchar_t* text, int32_t total) {
  position_ = 0;
  total_ = total;
  bar_.Start(Narrow(text), static_cast<uint64_t>(total > 0 ? total : 0), 0);
  return Poll();
}

int32_t CliBuildCallback::Advance(int32_t delta) {
  position_ += delta;
  bar_.Update(static_cast<uint64_t>(position_ > 0 ? position_ : 0));
  return Poll();
}

int32_t CliBuildCallback::SetPosition(int32_t position) {
  position_ = position;
  bar_.Update(static_cast<uint64_t>(position_ > 0 ? position_ : 0));
  return Poll();
}

int32_t CliBuildCallback::EndStep() {
  // Fills the bar even if the step reported fewer advances than its total.
  bar_.Update(static_cast<uint64_t>(total_ > 0 ? total_ : 0));
  bar_.Finish();
  return Poll();
}

}  // namespace velmora::cli
