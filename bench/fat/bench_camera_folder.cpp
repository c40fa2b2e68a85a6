// Measures the recovery of a camera card whose folders hold 500, 1,000 and 5,000 entries:
// the whole-device scan and the tree build, each with its wall time and the process's peak
// memory, and how many files came back against what the card holds.
//
//   bench_camera_folder [CARD] [--no-raw]
//
// CARD is one of tools/make_camera_card.sh's cards (default fat32_4k: 300 MiB FAT32 of 4 KiB
// clusters; exfat_4k and ntfs_10000 measure the other readers). The card is made once into
// the build directory and reused. --no-raw leaves the carving controller out.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "scan_phases.h"

namespace {

namespace fs = std::filesystem;

// IMAGE.counts from the truth the script wrote: files, folders and deleted files.
void WriteCounts(const fs::path& truth, const fs::path& image) {
  std::ifstream in(truth);
  std::string line;
  int64_t files = 0, deleted = 0;
  std::set<std::string> folders;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string state, path;
    std::getline(row, state, '\t');
    std::getline(row, path, '\t');
    ++files;
    if (state == "deleted") ++deleted;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      folders.insert(path.substr(0, slash));
  }
  std::ofstream out(image.string() + ".counts");
  out << "files " << files << "\nfolders " << folders.size() << "\ndeleted " << deleted << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string card = "fat32_4k";
  bool carve = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-raw") {
      carve = false;
    } else {
      card = arg;
    }
  }
  const fs::path folder = fs::path(VELMORA_BINARY_DIR) / ("bench-camera-" + card);
  const fs::path image = folder / "card.img";
  if (!fs::exists(image) || !fs::exists(image.string() + ".counts")) {
    std::printf("making %s (once; later runs reuse it)\n", image.c_str());
    std::fflush(stdout);
    const std::string command =
        "bash '" VELMORA_SOURCE_DIR "/tools/make_camera_card.sh' '" + card + "' '" + folder.string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "bench_camera_folder: cannot make card %s\n", card.c_str());
      return 1;
    }
    WriteCounts(folder / "card.truth.tsv", image);
  }
  const velmora::bench::ScanPhasesReport report = velmora::bench::RunScanPhases(image.string(), carve);
  if (!report.error.empty()) {
    std::fprintf(stderr, "bench_camera_folder: %s\n", report.error.c_str());
    return 1;
  }
  velmora::bench::PrintReport("Camera card " + card + (carve ? "" : " (no carving)"), image.string(), report,
                              velmora::bench::ReadMadeCounts(image.string()));
  return 0;
}
