// `velmora list [--all] [--json]`: the machine's disks and volumes as the device selection
// page lists them, external devices first; only external ones unless --all.
#pragma once

#include "cli/options.h"

namespace velmora::cli {

struct ListOptions {
  bool all = false;
  bool json = false;
};

int RunList(const ListOptions& options, const CommonOptions& common);

}  // namespace velmora::cli
