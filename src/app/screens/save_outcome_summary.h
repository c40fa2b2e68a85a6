// The save job's outcome as the plain summary the result window shows.
#pragma once

#include <cstdint>

#include "app/save_summary.h"
#include "app/screens/save_job.h"

namespace velmora {

// `checkedFiles` is how many files the save was asked for. Saved counts the files written
// whole, damaged ones among them; a volume whose folder could not be made counts all its
// checked files as failed; what is left was never reached (a stopped save) and is skipped.
SaveSummary SummaryOfOutcome(const SaveOutcome& outcome, uint64_t checkedFiles);

}  // namespace velmora
