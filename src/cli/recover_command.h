// `velmora recover SOURCE --to DIR`: scan, build, select and save into DIR, one folder per
// recovered volume, never overwriting anything.
#pragma once

#include "cli/options.h"

namespace velmora::cli {

int RunRecover(const RecoverCommandOptions& options, const CommonOptions& common);

}  // namespace velmora::cli
