// `velmora image SOURCE --to IMAGE --map MAP`: reads SOURCE once through the rescue reader
// into a sparse image file, keeping a GNU ddrescue map of what was rescued, what could not
// be read and what was not tried yet; run again with the same map it reads only the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/options.h"
#include "storage/devices/ddrescue_map.h"

namespace velmora::cli {

struct ImageCommandOptions {
  std::string source;
  std::string image;
  std::string map;
};

// Where IMAGE and MAP go: not onto the storage being read, not over SOURCE or each other,
// folders usable. Nullopt when they may be written; otherwise the refusal.
std::optional<std::string> CheckImageTargets(const ImageCommandOptions& options);
// The map to go on from, or a new one of `sourceBytes`; *imageIsNew when IMAGE is to be made.
// On refusal prints why and returns nullopt.
std::optional<CDdrescueMap> LoadImageMap(const ImageCommandOptions& options, int64_t sourceBytes,
                                         bool* imageIsNew);

int RunImage(const ImageCommandOptions& options, const CommonOptions& common);

}  // namespace velmora::cli
