// `velmora image SOURCE --to IMAGE --map MAP`: reads SOURCE once through the rescue reader
// into a sparse image file, keeping a GNU ddrescue map of what was rescued, what could not
// be read and what was not tried yet; run again with the same map it reads only the rest.
#pragma once

#include <string>

#include "cli/options.h"

namespace velmora::cli {

struct ImageCommandOptions {
  std::string source;
  std::string image;
  std::string map;
};

int RunImage(const ImageCommandOptions& options, const CommonOptions& common);

}  // namespace velmora::cli
