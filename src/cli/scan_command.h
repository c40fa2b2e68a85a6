// `velmora scan SOURCE`: the whole-device scan and tree build, printed as a tree or as JSON.
#pragma once

#include "cli/options.h"

namespace velmora::cli {

int RunScan(const ScanCommandOptions& options, const CommonOptions& common);

}  // namespace velmora::cli
