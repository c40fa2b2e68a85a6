// bench_verdicts [IMAGE]: the time the file verdicts take beside the scan and tree build, on
// the card of the thumbnail benchmark (1,000 camera JPEGs of 1600 x 1200 on FAT32, made by
// tools/make_thumbnail_bench_card.sh into the build folder when IMAGE is not given). Prints
// the scan-and-build time without the verdicts, the verdicts' time (each file read once
// through its extents), their ratio and the verdict counts. Run it under `taskset -c 0,1` too.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/file_verdicts.h"
#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "peak_memory.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_options.h"
#include "storage/devices/source_open.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : VELMORA_BINARY_DIR "/thumbnail_bench.img";
  if (!std::filesystem::exists(image)) {
    const std::string make = VELMORA_SOURCE_DIR "/tools/make_thumbnail_bench_card.sh '" + image + "'";
    std::printf("making %s (1,000 JPEGs by ImageMagick; a few minutes)\n", image.c_str());
    if (std::system(make.c_str()) != 0) return 1;
  }
  velmora::ScanOptions options;
  options.rawTypeIds = velmora::RawTypeCatalogue::Instance().AllTypeIds();
  velmora::SourceOpenResult opened = velmora::OpenSource(image);
  if (!opened.ok) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    return 1;
  }
  velmora::ScanAndBuildRequest request;
  request.device = opened.source.device.get();
  request.buildUnmatched = true;  // a bare volume: no partition record lists it
  const auto started = std::chrono::steady_clock::now();
  velmora::ScanAndBuildResult result = velmora::RunScanAndBuild(options, request, nullptr);
  const double withVerdicts = SecondsSince(started);
  if (!result.root) return 1;
  // Judged again, alone, for their own time: the same work the flow did.
  const auto judged = std::chrono::steady_clock::now();
  const velmora::FileVerdicts verdicts = velmora::ComputeFileVerdicts(result.root.get(), request.device);
  const double verdictSeconds = SecondsSince(judged);
  const double scanSeconds = withVerdicts - verdictSeconds;
  const velmora::VerdictCounts& counts = verdicts.Counts();
  std::printf("scan and build without verdicts: %.2f s\n", scanSeconds);
  std::printf("verdicts: %.2f s (%.2f of the scan's time)\n", verdictSeconds,
              scanSeconds > 0 ? verdictSeconds / scanSeconds : 0.0);
  std::printf("verdicts: %llu intact, %llu damaged, %llu overwritten, %llu unchecked\n",
              static_cast<unsigned long long>(counts.intact), static_cast<unsigned long long>(counts.damaged),
              static_cast<unsigned long long>(counts.overwritten),
              static_cast<unsigned long long>(counts.unchecked));
  std::printf("peak memory %lld KiB\n", static_cast<long long>(velmora::bench::PeakResidentKiB()));
  return 0;
}
