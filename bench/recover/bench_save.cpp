// bench_save [--rounds N] [--files N] [--mib N] [--source-mbps N] [IMAGE]: the recovery writer saving large
// files of many extents from an image into a fresh folder, each file read piece by piece in turn with its
// writing, and with its next pieces read on a thread of their own while the previous ones are written. The
// two alternate round by round, so that both see the same page cache, and each starts after a sync, so that
// neither waits for the other's writeback; the best round of each is printed with its throughput and the
// ratio. The saved files of the two are compared byte for byte.
//
// Without IMAGE the 2 GiB mixed image of bench_full_scan is used (made once in the build
// folder). Each file is --mib MiB (default 32) in extents of 4 MiB laid at scattered places of
// the image; --files files (default 8) are saved per round. --source-mbps makes every read take
// as long as it would from a source of that speed (a card reader gives about 90 MB/s), where
// the image itself answers from the page cache far faster than any device.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/file_node.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "filetree/recover/copy_extents.h"
#include "filetree/recover/file_recovery.h"
#include "filetree/recover/recovery_context.h"
#include "mixed_image.h"
#include "storage/devices/source_open.h"

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kImageBytes = int64_t{2} << 30;
constexpr int32_t kSectorsPerCluster = 8;  // 4 KiB clusters
constexpr int64_t kExtentClusters = 1024;  // 4 MiB

// Reads that take at least as long as from a device of `bytesPerSecond`: the time the read
// itself took is topped up with a sleep.
class PacedDev : public IStorageDev {
 public:
  PacedDev(IStorageDev* device, double bytesPerSecond) : device_(device), bytesPerSecond_(bytesPerSecond) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    const auto begin = Clock::now();
    const bool ok = device_->ReadSectors(buffer, start, count);
    const auto due = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                 static_cast<double>(count * SECTOR_SIZE) / bytesPerSecond_));
    std::this_thread::sleep_until(due);
    return ok;
  }
  int64_t GetSectorCount() override { return device_->GetSectorCount(); }
  int GetDeviceType() override { return device_->GetDeviceType(); }

 private:
  IStorageDev* device_;
  double bytesPerSecond_;
};

// A volume root over the whole image and `files` files of `clusters` clusters each, in
// extents of kExtentClusters at places spread over the image by a fixed stride.
TreePtr MakeTree(int64_t imageClusters, int files, int64_t clusters) {
  TreePtr tree(new CFileSystemNode);
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetProperties(new CMyFileProperties(u"1 FAT32", ATTR_DIRECTORY));
  root->SetVolumeLocation(0, kSectorsPerCluster);
  const int64_t slots = imageClusters / kExtentClusters;
  int64_t slot = 0;
  for (int f = 0; f < files; ++f) {
    auto list = std::make_unique<IDataRunList>();
    for (int64_t done = 0; done < clusters; done += kExtentClusters) {
      slot = (slot + 37) % slots;  // 37 is prime to any power of two: every slot in turn
      list->AddRun({slot * kExtentClusters, std::min(kExtentClusters, clusters - done)});
    }
    auto* node = new CFileNode;
    std::u16string name = u"file_" + std::u16string(1, static_cast<char16_t>(u'a' + f % 26)) + u".bin";
    auto* properties = new CMyFileProperties(name, 0);
    properties->SetSize(clusters * kSectorsPerCluster * SECTOR_SIZE);
    properties->SetDataRunList(std::move(list));
    node->SetProperties(properties);
    root->AppendChild(node);
  }
  return tree;
}

// Saves every file of `root` into `folder`; the seconds it took, negative on a failure.
double SaveAll(IStorageDev* device, CFileNode* root, const fs::path& folder, uint64_t readAheadMinBytes) {
  RecoveryContext context;
  context.device = device;
  context.readAheadMinBytes = readAheadMinBytes;
  const auto start = Clock::now();
  int index = 0;
  for (CFileNode* node = root->firstChild; node != nullptr; node = node->nextSibling) {
    const std::string path = (folder / ("f" + std::to_string(index++))).string();
    std::ofstream(path).close();  // the writer rewrites an existing empty file
    if (RecoverFile(&context, node, path) != RECOVER_OK) return -1.0;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool SameFiles(const fs::path& a, const fs::path& b) {
  for (const auto& entry : fs::directory_iterator(a)) {
    std::ifstream x(entry.path(), std::ios::binary);
    std::ifstream y(b / entry.path().filename(), std::ios::binary);
    if (!std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>())) {
      return false;
    }
  }
  return true;
}

int Main(int argc, char** argv) {
  int rounds = 3;
  int files = 8;
  int64_t mib = 32;
  double sourceMBps = 0;  // 0: as fast as the image answers
  std::string image;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--files" && i + 1 < argc) {
      files = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--source-mbps" && i + 1 < argc) {
      sourceMBps = std::max(0.0, std::atof(argv[++i]));
    } else if (arg == "--mib" && i + 1 < argc) {
      mib = std::max(1, std::atoi(argv[++i]));
    } else {
      image = arg;
    }
  }
  if (image.empty()) {
    image = VELMORA_BINARY_DIR "/bench_full_scan_2g.img";
    const std::string error = EnsureMixedImage(image, kImageBytes);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    return 1;
  }
  IStorageDev* device = opened.source.device.get();
  std::unique_ptr<PacedDev> paced;
  if (sourceMBps > 0) {
    paced = std::make_unique<PacedDev>(device, sourceMBps * 1e6);
    device = paced.get();
  }
  const int64_t clusters = mib * 256;
  TreePtr tree = MakeTree(device->GetSectorCount() / kSectorsPerCluster, files, clusters);
  const double bytes = static_cast<double>(files) * static_cast<double>(clusters) * 4096.0;
  std::printf(
      "image %s, %d files of %lld MiB in 4 MiB extents, %d rounds, source %s\n", image.c_str(), files,
      static_cast<long long>(mib), rounds,
      sourceMBps > 0 ? (std::to_string(static_cast<int>(sourceMBps)) + " MB/s").c_str() : "page cache");

  const fs::path scratch = fs::temp_directory_path() / "velmora_bench_save";
  double bestInTurn = 1e30, bestAhead = 1e30;
  bool same = true;
  for (int round = 1; round <= rounds; ++round) {
    fs::remove_all(scratch);
    fs::create_directories(scratch / "in_turn");
    fs::create_directories(scratch / "ahead");
    // Each save starts with nothing dirty in the page cache (sync), and the two take turns at
    // going first, so that neither pays for the other's writeback.
    double inTurn = 0, ahead = 0;
    for (int turn = 0; turn < 2; ++turn) {
      ::sync();
      if ((turn == 0) == (round % 2 == 1)) {
        inTurn = SaveAll(device, tree.get(), scratch / "in_turn", std::numeric_limits<uint64_t>::max());
      } else {
        ahead = SaveAll(device, tree.get(), scratch / "ahead", 0);
      }
    }
    if (inTurn < 0 || ahead < 0) {
      std::fprintf(stderr, "a file could not be saved\n");
      return 1;
    }
    same = same && SameFiles(scratch / "in_turn", scratch / "ahead");
    std::printf("round %d: in turn %8.1f MB/s   reading ahead %8.1f MB/s\n", round, bytes / 1e6 / inTurn,
                bytes / 1e6 / ahead);
    std::fflush(stdout);
    bestInTurn = std::min(bestInTurn, inTurn);
    bestAhead = std::min(bestAhead, ahead);
  }
  fs::remove_all(scratch);
  std::printf("best: in turn %.1f MB/s (%.3f s), reading ahead %.1f MB/s (%.3f s), ahead/in turn %.2f; %s\n",
              bytes / 1e6 / bestInTurn, bestInTurn, bytes / 1e6 / bestAhead, bestAhead,
              bestInTurn / bestAhead, same ? "saved files identical" : "SAVED FILES DIFFER");
  return same ? 0 : 1;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) { return velmora::bench::Main(argc, argv); }
