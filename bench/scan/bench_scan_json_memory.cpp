// bench_scan_json_memory [IMAGE]: the peak memory of `velmora scan IMAGE --json FILE` on a
// FAT32 card of 300,000 files, the JSON written to a file below the system's temporary
// folder, on all cores and on two (taskset -c 0,1). Printed: wall time, peak resident memory
// of the process (wait4's ru_maxrss) and the JSON's size. Target: under 400 MB peak, and
// flat with the number of files beside the tree the scan builds (compare `scan` without
// --json, printed too).
//
// Without IMAGE tools/make_fat_entries_card.py makes the card once in the build folder: 400
// folders of 750 files on a sparse 4 GiB FAT32 volume (mkfs.vfat, then the entries and FAT
// chains written directly: seconds, where mtools takes most of an hour); later runs reuse it.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  bool ok = false;
  double seconds = 0;
  double peakMiB = 0;
};

// Runs `argv` with standard output and error to /dev/null; its time and peak memory.
Run Measure(const std::vector<std::string>& arguments) {
  Run run;
  const auto start = Clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr) {
      ::_exit(127);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = argc > 1 ? argv[1] : "";
  if (image.empty()) {
    image = VELMORA_BINARY_DIR "/bench_json_300k.img";
    if (!fs::exists(image)) {
      std::printf("making %s (300,000 files) ...\n", image.c_str());
      const std::string make =
          "bash " VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh '" + image + "' 750 4G";
      if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_scan_json_memory: making the card failed\n");
        return 1;
      }
    }
  }
  const std::string velmora = VELMORA_BINARY_DIR "/src/cli/velmora";
  const std::string json =
      (fs::temp_directory_path() / ("velmora-bench-json-" + std::to_string(::getpid()))).string();
  std::printf("%-16s %-6s %9s %10s %10s\n", "run", "cores", "seconds", "peak MiB", "JSON MiB");
  for (const bool two : {false, true}) {
    std::vector<std::string> prefix;
    if (two) prefix = {"taskset", "-c", "0,1"};
    auto with = [&](std::vector<std::string> rest) {
      std::vector<std::string> all = prefix;
      all.insert(all.end(), rest.begin(), rest.end());
      return all;
    };
    const Run plain = Measure(with({velmora, "scan", image, "-q"}));
    const Run streamed = Measure(with({velmora, "scan", image, "-q", "--json", json}));
    std::error_code ec;
    const double jsonMiB = static_cast<double>(fs::file_size(json, ec)) / (1 << 20);
    std::printf("%-16s %-6s %9.2f %10.1f %10s\n", "scan", two ? "0,1" : "all", plain.seconds, plain.peakMiB,
                plain.ok ? "-" : "failed");
    std::printf("%-16s %-6s %9.2f %10.1f %10.1f%s\n", "scan --json", two ? "0,1" : "all", streamed.seconds,
                streamed.peakMiB, ec ? 0.0 : jsonMiB, streamed.ok ? "" : "  failed");
    fs::remove(json, ec);
  }
  std::printf("target: scan --json under 400 MB peak\n");
  return 0;
}
