/*
 * Opens a source by path or by dynamic volume name and turns a failure into one line on standard
 * error and an empty result, leaving the exit status to the caller.
 */
#include "cli/source.h"

#include <cstdio>

#include "scanners/file_system_probes.h"
#include "storage/dynamic_volume_source.h"

namespace velmora::cli {

std::optional<OpenedSource> OpenSourceOrReport(const std::string& path) {
  // A dynamic volume is named as `velmora list` shows it: "dynamic:GROUP/VOLUME".
  SourceOpenResult result = IsDynamicVolumeName(path)
                                ? OpenDynamicVolumeSource(path, MakeFileSystemProbeSteps())
                                : OpenSource(path);
  if (!result.ok) {
    std::fprintf(stderr, "velmora: %s\n", result.message.c_str());
    return std::nullopt;
  }
  // A member of a local is not moved implicitly on return, hence the explicit move.
  return std::move(result.source);
}

std::string KindName(const OpenedSource& source) { return SourceKindName(source.kind); }

}  // namespace velmora::cli
