// `velmora types`: the carving types, with the extensions --types accepts for each.
#pragma once

#include "cli/options.h"

namespace velmora::cli {

int RunTypes(const TypesOptions& options);

}  // namespace velmora::cli
