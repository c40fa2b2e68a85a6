#include "cli/source.h"

#include <cstdio>

namespace velmora::cli {

std::optional<OpenedSource> OpenSourceOrReport(const std::string& path) {
  SourceOpenResult result = OpenSource(path);
  if (!result.ok) {
    std::fprintf(stderr, "velmora: %s\n", result.message.c_str());
    return std::nullopt;
  }
  return std::move(result.source);
}

std::string KindName(const OpenedSource& source) { return SourceKindName(source.kind); }

}  // namespace velmora::cli
