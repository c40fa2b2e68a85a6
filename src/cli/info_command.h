// `velmora info SOURCE [--json]`: what SOURCE is and the partition records the partition-table
// analysis finds on it.
#pragma once

#include "cli/options.h"

namespace velmora::cli {

int RunInfo(const InfoOptions& options, const CommonOptions& common);

}  // namespace velmora::cli
