// bench_hostile_carving [--rounds N]: how long `velmora scan --raw-only` takes on the hostile
// carving images of tools/make_hostile_carving_images.sh (made once in the build folder):
// the decompression bombs (64 bzip2 streams in 1 MiB, gzip, xz and ZIP members of 200 MB of
// zeros) and the BMP headers every 64 KiB whose sizes claim 2 GiB. Each is scanned on all
// cores and on two (taskset -c 0,1); printed: the best wall time of the rounds, and the
// files and bytes the scan lists. Target: under a second each, and no more bytes listed
// than the image holds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Files and bytes from the summary line "N files, X (..." of the scan's text output.
std::string Summary(const fs::path& output) {
  std::ifstream in(output);
  std::string line;
  std::string summary;
  while (std::getline(in, line)) {
    if (line.find(" files, ") != std::string::npos || line.rfind("No files found", 0) == 0) summary = line;
  }
  return summary;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path folder = fs::path(VELMORA_BINARY_DIR) / "bench" / "hostile_carving";
  if (!fs::exists(folder / "rle_bmp_every_64k.img")) {
    const std::string make =
        Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_hostile_carving_images.sh") + " " +
        Quote(folder.string());
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "bench_hostile_carving: making the images failed\n");
      return 1;
    }
  }
  const std::string velmora = std::string(VELMORA_BINARY_DIR) + "/src/cli/velmora";
  const fs::path output = fs::temp_directory_path() / ("velmora-bench-hostile-" + std::to_string(::getpid()));
  std::printf("%-22s %-10s %10s  %s\n", "image", "cores", "seconds", "listed");
  for (const char* image : {"bombs.img", "bmp_every_64k.img", "rle_bmp_every_64k.img"}) {
    for (const char* cores : {"all", "0,1"}) {
      const std::string prefix =
          std::strcmp(cores, "all") == 0 ? "" : std::string("taskset -c ") + cores + " ";
      const std::string command = prefix + Quote(velmora) + " scan " + Quote((folder / image).string()) +
                                  " --raw-only -q >" + Quote(output.string()) + " 2>&1";
      double best = 1e9;
      for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
          std::fprintf(stderr, "bench_hostile_carving: %s failed\n", command.c_str());
          return 1;
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
      }
      std::printf("%-22s %-10s %10.3f  %s\n", image, cores, best, Summary(output).c_str());
    }
  }
  fs::remove(output);
  return 0;
}
