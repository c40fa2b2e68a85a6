// How long building the device list takes (what `velmora list` does: the disks, their
// partition tables, file systems, mount points and dynamic volumes) on a machine with 20 or
// more block devices. Loop devices over copies of the test disk images (FAT32 and NTFS disks
// with partition tables, and the three members of the dynamic-disk group) are attached
// read-only until the machine has 20 disks; only those are detached afterwards. Where loop
// devices cannot be attached, the machine's own disks are timed and the bench says so.
//
//   bench_list [ROUNDS]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/block_devices.h"
#include "platform/mount_table.h"
#include "scanners/file_system_probes.h"
#include "storage/drive_list.h"

namespace fs = std::filesystem;
using velmora::DiskList;
using velmora::DriveList;

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool Gunzip(const fs::path& from, const fs::path& to) {
  gzFile in = gzopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  int n = 0;
  while (out != nullptr && (n = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
  }
  gzclose(in);
  return out != nullptr && std::fclose(out) == 0 && n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path data = fs::path(VELMORA_SOURCE_DIR) / "tests" / "data";
  const fs::path work =
      fs::temp_directory_path() / ("velmora-bench-list-" + std::to_string(std::random_device{}()));
  fs::create_directories(work);
  // The three members of the dynamic-disk group once, then the small FAT32 and NTFS disks.
  auto imageFor = [](size_t i) -> std::string {
    if (i < 3) return "ldm/ldm_disk" + std::to_string(i + 1) + ".img.gz";
    return i % 2 ? "list/list_fat32.img.gz" : "list/list_ntfs.img.gz";
  };
  std::vector<std::string> attached;
  const size_t target = 20;
  size_t disks = velmora::platform::ListWholeDisks().size();
  for (size_t i = 0; disks < target; ++i) {
    const fs::path copy = work / ("disk" + std::to_string(i) + ".img");
    if (!Gunzip(data / imageFor(i), copy)) {
      std::fprintf(stderr, "cannot unpack %s\n", imageFor(i).c_str());
      break;
    }
    const std::string device = Shell("losetup -r -P -f --show '" + copy.string() + "'");
    if (device.rfind("/dev/loop", 0) != 0) {
      std::printf("loop devices cannot be attached here: timing the machine's own disks\n");
      break;
    }
    attached.push_back(device);
    disks = velmora::platform::ListWholeDisks().size();
  }

  const auto steps = velmora::MakeFileSystemProbeSteps();
  std::vector<double> seconds;
  size_t diskCount = 0, volumeCount = 0, dynamicCount = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    DiskList list;
    velmora::EnumeratePhysicalDisks(list);
    DriveList entries;
    velmora::EnumerateVolumes(list, entries, steps, velmora::platform::ReadMountTable());
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    diskCount = list.size();
    volumeCount = entries.size();
    dynamicCount = static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e->dynamicVolume != 0; }));
    entries.clear();
  }
  for (const std::string& device : attached) Shell("losetup -d '" + device + "'");
  fs::remove_all(work);

  std::sort(seconds.begin(), seconds.end());
  std::printf("block devices listed: %zu (%zu loop devices attached by this bench)\n", disks,
              attached.size());
  std::printf("readable disks: %zu, volumes: %zu (%zu dynamic)\n", diskCount, volumeCount, dynamicCount);
  std::printf("device list over %d rounds: best %.3f s, median %.3f s, worst %.3f s\n", rounds,
              seconds.front(), seconds[seconds.size() / 2], seconds.back());
  return 0;
}
