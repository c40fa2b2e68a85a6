// bench_session [--gib N] [--skip-mixed]: what saved scans cost.
//   1. On the mixed image of bench_full_scan (2 GiB unless --gib says otherwise, made once in
//      the build folder): the scan's time, the time of saving its session and their ratio.
//   2. On the 100,000-file FAT32 card of tools/make_fat_many_files.sh (made once in the build
//      folder): the time to load its session (read, check, identity of the source, and put
//      into the controllers), beside the scan it stands for.
// Run it under `taskset -c 0,1` too.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_session_store.h"
#include "app/scan_setup.h"
#include "app/source_identity.h"
#include "mixed_image.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_context.h"
#include "scan/scan_options.h"
#include "storage/devices/source_open.h"

namespace velmora {
namespace {

// The settings of this file's scans; each test sets them in its set-up.
ScanOptions& TestScanOptions() {
  static ScanOptions options;
  return options;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the saves the flow asks for.
class TimedStore : public ScanSessionStore {
 public:
  using ScanSessionStore::ScanSessionStore;
  void Save(const std::vector<IFileSystemSearchController*>& controllers, const SearchedPartitionList& found,
            const CRawResultSet& carved, const ScanAndBuildResult& result) override {
    const auto start = std::chrono::steady_clock::now();
    ScanSessionStore::Save(controllers, found, carved, result);
    saveSeconds += SecondsSince(start);
  }
  double saveSeconds = 0;
};

struct Run {
  double scanSeconds = 0;
  double saveSeconds = 0;
  double totalSeconds = 0;
  bool scanned = true;
};

Run ScanWithSession(const std::string& image, const std::string& session, bool fileSystemsOnly) {
  Run run;
  TestScanOptions() = ScanOptions{};
  TestScanOptions().rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  if (fileSystemsOnly) TestScanOptions().rawEnabled = 0;
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  TimedStore store(session, ComputeSourceIdentity(opened.source.device.get(), image), TestScanOptions(),
                   opened.source.rescue);
  if (const std::string error = store.Open(); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  ScanAndBuildRequest request;
  request.device = opened.source.device.get();
  request.buildUnmatched = true;
  request.session = &store;
  ScanAndBuildResult result = RunScanAndBuild(TestScanOptions(), request, nullptr);
  run.totalSeconds = SecondsSince(start);
  run.scanSeconds = result.scanSeconds;
  run.saveSeconds = store.saveSeconds;
  run.scanned = result.scanned;
  return run;
}

// The time from opening the session to the controllers holding it: Open, then the flow's
// Restore, with the tree builds left out.
double LoadSeconds(const std::string& image, const std::string& session) {
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  ScanSessionStore store(session, ComputeSourceIdentity(opened.source.device.get(), image), TestScanOptions(),
                         opened.source.rescue);
  if (const std::string error = store.Open(); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  ScanContext context(TestScanOptions());
  ControllerList controllers = MakeScanControllers(context);
  std::vector<IFileSystemSearchController*> borrowed;
  for (const auto& c : controllers) borrowed.push_back(c.get());
  CRawResultSet carved;
  SearchedPartitionList found;
  ScanAndBuildResult result;
  if (!store.Restore(opened.source.device.get(), borrowed, &found, &carved, &result)) {
    std::fprintf(stderr, "the session was not restored\n");
    std::exit(1);
  }
  return SecondsSince(start);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  int64_t gib = 2;
  bool mixed = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--gib" && i + 1 < argc) gib = std::max(1, std::atoi(argv[++i]));
    if (arg == "--skip-mixed") mixed = false;
  }
  const std::string folder = VELMORA_BINARY_DIR;
  const std::string session = folder + "/bench_session_" + std::to_string(::getpid()) + ".session";
  if (mixed) {
    const std::string image = folder + "/bench_full_scan_" + std::to_string(gib) + "g.img";
    if (const std::string error = bench::EnsureMixedImage(image, gib << 30); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::filesystem::remove(session);
    const Run run = ScanWithSession(image, session, false);
    std::printf(
        "mixed %lld GiB: scan %.2f s, saving the session %.3f s (%.2f%% of the scan), session %lld KiB\n",
        static_cast<long long>(gib), run.scanSeconds, run.saveSeconds,
        run.scanSeconds > 0 ? 100 * run.saveSeconds / run.scanSeconds : 0.0,
        static_cast<long long>(std::filesystem::file_size(session) / 1024));
    std::filesystem::remove(session);
  }
  const std::string card = folder + "/bench_fat_many_files.img";
  if (!std::filesystem::exists(card)) {
    const std::string command = "bash " VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh '" + card + "'";
    if (std::system(command.c_str()) != 0) return 1;
  }
  std::filesystem::remove(session);
  const Run first = ScanWithSession(card, session, false);
  const double load = LoadSeconds(card, session);
  const Run again = ScanWithSession(card, session, false);
  std::printf(
      "100,000-file card: scan %.2f s (saving %.3f s), session %lld KiB; loading it %.3f s; "
      "the whole run from it %.2f s (scanned: %s) against %.2f s\n",
      first.scanSeconds, first.saveSeconds,
      static_cast<long long>(std::filesystem::file_size(session) / 1024), load, again.totalSeconds,
      again.scanned ? "yes" : "no", first.totalSeconds);
  std::filesystem::remove(session);
  return 0;
}
