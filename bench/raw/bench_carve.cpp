// bench_carve [--rounds N] [--gib N] [--no-photorec] [--no-recover] [IMAGE]: carving throughput against plain
// sequential reading and, when `photorec` is installed, against PhotoRec carving the same image.
// Beside them the whole `velmora recover --raw-only` runs as a process, timed end to end (scan,
// tree build, saving every carved file and the report into a fresh folder), so that it and
// PhotoRec, which also writes what it finds, are compared on the same work.
// For each tool it also counts the exact files: outputs whose SHA-256 is that of a corpus file laid in
// the made image (not counted for an IMAGE given on the command line).
//
// Without IMAGE the 1 GiB (or --gib N) mixed image of the scan benchmarks is made once in the build folder
// (bench/support/mixed_image.h): the corpus files laid again and again at sector boundaries,
// random bytes and zeros.
// The measurements alternate, round by round, so that each sees the same page cache. Written
// output goes below the system's temporary folder and is removed after each run.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mixed_image.h"
#include "platform/output_file.h"
#include "raw/raw_search_controller.h"
#include "raw/raw_type_catalogue.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "storage/devices/source_open.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kImageBytes = int64_t{1} << 30;  // per GiB
constexpr size_t kSegment = size_t{1} << 20;
constexpr int64_t kChunkSectors = 6144;

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, size_t size) { EVP_DigestUpdate(context_, data, size); }
  Digest Final() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &length);
    return digest;
  }

 private:
  EVP_MD_CTX* context_;
};

Digest HashBytes(const std::vector<uint8_t>& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Final();
}

Digest HashFile(const fs::path& path) {
  Sha256 hash;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kSegment);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    hash.Update(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return hash.Final();
}

// The digest of `length` bytes from `startSector` on: the file `velmora recover` writes for a record.
Digest HashRun(IStorageDev& device, int64_t startSector, int64_t length) {
  Sha256 hash;
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunkSectors * SECTOR_SIZE));
  for (int64_t done = 0; done < length;) {
    const int64_t bytes = std::min<int64_t>(length - done, kChunkSectors * SECTOR_SIZE);
    const int64_t sectors = (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (!device.ReadSectors(buffer.data(), startSector + done / SECTOR_SIZE, sectors)) break;
    hash.Update(buffer.data(), static_cast<size_t>(bytes));
    done += bytes;
  }
  return hash.Final();
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double PlainRead(IStorageDev& device) {
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunkSectors * SECTOR_SIZE));
  const int64_t sectors = device.GetSectorCount();
  uint64_t sum = 0;
  const auto start = Clock::now();
  for (int64_t s = 0; s < sectors; s += kChunkSectors) {
    const int64_t count = std::min(kChunkSectors, sectors - s);
    device.ReadSectors(buffer.data(), s, count);
    sum += buffer[0];
  }
  const double seconds = Seconds(start);
  if (sum == 1) std::puts("");  // keeps the reads from being optimised away
  return seconds;
}

struct CarveFigures {
  size_t found = 0;     // records, listed or not
  size_t listed = 0;    // files the "Raw Files" branch lists: a catalogue type and a length
  int64_t written = 0;  // their bytes: what `velmora recover --raw-only` writes
  size_t exact = 0;     // listed files equal to a corpus file laid in the image
};

// Counts exact files only when `placed` is given.
double Carve(IStorageDev& device, const std::set<Digest>* placed, CarveFigures* figures) {
  CRawResultSet records;
  ScanOptions options;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  ScanContext context(options);
  CRAWSearchController controller(context);
  controller.SetResultSink(&records);
  CIntelligentSearchController driver;
  driver.AddController(&controller);
  driver.SetDevice(&device);
  const auto start = Clock::now();
  driver.Run(nullptr);
  const double seconds = Seconds(start);
  *figures = {};
  figures->found = records.Size();
  for (const auto& [sector, info] : records.Records()) {
    if (info->length <= 0 || RawTypeCatalogue::Instance().FindByType(info->typeId) == nullptr) continue;
    ++figures->listed;
    figures->written += info->length;
    if (placed != nullptr && placed->count(HashRun(device, info->startSector, info->length)) > 0) {
      ++figures->exact;
    }
  }
  return seconds;
}

// What a tool run as a process wrote: its files (without its own report files) and how many of
// them equal a corpus file laid in the image.
struct WrittenFigures {
  size_t files = 0;
  int64_t bytes = 0;
  size_t exact = 0;
};

WrittenFigures CountWritten(const fs::path& folder, const std::set<Digest>& placed,
                            const std::set<std::string>& reports) {
  WrittenFigures figures;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || reports.count(entry.path().filename().string()) > 0) continue;
    ++figures.files;
    figures.bytes += static_cast<int64_t>(entry.file_size());
    if (!placed.empty() && placed.count(HashFile(entry.path())) > 0) ++figures.exact;
  }
  return figures;
}

// Runs `command` (its output discarded) timed as a whole; a negative time when it failed.
double TimedCommand(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const double seconds = Seconds(start);
  return status == 0 ? seconds : -1.0;
}

// A fresh scratch folder below the temporary folder, emptied first.
fs::path FreshScratch(const char* name) {
  const fs::path scratch = fs::temp_directory_path() / name;
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  return scratch;
}

// PhotoRec in batch mode over the whole image, every file type, into a scratch folder that is
// removed afterwards. Returns a negative time when it could not run.
double PhotoRec(const fs::path& image, const std::set<Digest>& placed, WrittenFigures* figures) {
  const fs::path scratch = FreshScratch("velmora_bench_photorec");
  const double seconds = TimedCommand("photorec /d '" + (scratch / "out").string() + "' /cmd '" +
                                      image.string() + "' partition_none,fileopt,everything,enable,search");
  *figures = CountWritten(scratch, placed, {"report.xml"});
  fs::remove_all(scratch);
  return seconds;
}

// The files below `saved` (the reports aside), folder by folder, held in memory.
struct HeldFolder {
  fs::path relative;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

std::vector<HeldFolder> HoldFiles(const fs::path& saved, const std::set<std::string>& reports) {
  std::vector<HeldFolder> folders;
  std::map<fs::path, size_t> index;
  for (const auto& entry : fs::recursive_directory_iterator(saved)) {
    if (!entry.is_regular_file() || reports.count(entry.path().filename().string()) > 0) continue;
    const fs::path folder = fs::relative(entry.path().parent_path(), saved);
    auto [at, added] = index.try_emplace(folder, folders.size());
    if (added) folders.push_back({folder, {}});
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    folders[at->second].files.emplace_back(entry.path().filename().string(), std::move(bytes));
  }
  return folders;
}

// The floor of saving these files on a machine's two cores: they are created and written into
// `target` from memory, without reading any source, by two threads taking a folder at a time
// (creations in one folder wait for each other). Returns a negative time when a file could not
// be written.
double WriteFromMemoryOnTwoThreads(const std::vector<HeldFolder>& folders, const fs::path& target) {
  const auto start = Clock::now();
  for (const HeldFolder& folder : folders) fs::create_directories(target / folder.relative);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (size_t i = next++; i < folders.size(); i = next++) {
      const fs::path folder = target / folders[i].relative;
      for (const auto& [name, bytes] : folders[i].files) {
        platform::OutputFile file;
        if (!file.CreateNew((folder / name).string()) || !file.Write(bytes.data(), bytes.size()) ||
            !file.Close()) {
          failed = true;
        }
      }
    }
  };
  std::thread helper(work);
  work();
  helper.join();
  const double seconds = Seconds(start);
  return failed ? -1.0 : seconds;
}

// `velmora recover IMAGE --to DIR --raw-only` with every carving type, into a folder that does
// not exist yet (the program creates it) and is removed afterwards. Returns a negative time when
// the program failed. `copySeconds` is what `cp -r` takes to write the same folder again from
// the page cache: the cost of creating and writing that many files here; `twoThreadSeconds` is
// what writing them from memory on two threads takes, which no tool that saves them on two cores
// can go below.
double RecoverEndToEnd(const fs::path& velmora, const fs::path& image, const std::set<Digest>& placed,
                       WrittenFigures* figures, double* copySeconds, double* twoThreadSeconds) {
  const fs::path scratch = FreshScratch("velmora_bench_recover");
  const fs::path destination = scratch / "saved";
  const double seconds = TimedCommand("'" + velmora.string() + "' recover '" + image.string() + "' --to '" +
                                      destination.string() + "' --raw-only --quiet");
  *figures = CountWritten(destination, placed, {"report.json", "report.csv"});
  *copySeconds = TimedCommand("cp -r '" + destination.string() + "' '" + (scratch / "copy").string() + "'");
  const std::vector<HeldFolder> held = HoldFiles(destination, {"report.json", "report.csv"});
  fs::remove_all(scratch / "copy");
  *twoThreadSeconds = WriteFromMemoryOnTwoThreads(held, scratch / "from-memory");
  fs::remove_all(scratch);
  return seconds;
}

bool HavePhotoRec() { return std::system("command -v photorec >/dev/null 2>&1") == 0; }

double Rate(int64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

void PrintWritten(const char* name, const WrittenFigures& figures, bool exact) {
  std::printf("   %s %zu files, %.1f MB", name, figures.files, static_cast<double>(figures.bytes) / 1e6);
  if (exact) std::printf(", %zu exact files", figures.exact);
}

int Main(int argc, char** argv) {
  int rounds = 3;
  bool skipPhotoRec = false;
  bool skipRecover = false;
  int64_t gib = 1;
  fs::path image;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--gib" && i + 1 < argc) {
      gib = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-photorec") {
      skipPhotoRec = true;
    } else if (arg == "--no-recover") {
      skipRecover = true;
    } else {
      image = arg;
    }
  }
  std::set<Digest> placed;  // empty for an image given on the command line
  if (image.empty()) {
    image = fs::path(VELMORA_BINARY_DIR) / ("bench_full_scan_" + std::to_string(gib) + "g.img");
    std::printf("image of %lld GiB: corpus files, random data and zeros (made once)\n",
                static_cast<long long>(gib));
    const std::string error = bench::EnsureMixedImage(image.string(), gib * kImageBytes);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    for (const auto& file : bench::MixedImageCorpus()) placed.insert(HashBytes(file));
  }
  image = fs::absolute(image);
  SourceOpenResult opened = OpenSource(image.string());
  if (!opened.ok) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    return 1;
  }
  IStorageDev& device = *opened.source.device;
  const int64_t bytes = device.GetSectorCount() * SECTOR_SIZE;
  const bool photorec = !skipPhotoRec && HavePhotoRec();
  const fs::path velmora = fs::path(VELMORA_BINARY_DIR) / "src/cli/velmora";
  const bool recover = !skipRecover && fs::exists(velmora);
  std::printf("image %s, %.1f MB, %d rounds%s%s\n", image.c_str(), static_cast<double>(bytes) / 1e6, rounds,
              photorec ? "" : " (without photorec)", recover ? "" : " (without velmora recover)");

  double bestPlain = 1e30, bestCarve = 1e30, bestRecover = 1e30, bestPhotoRec = 1e30, bestCopy = 1e30;
  double bestTwoThreads = 1e30;
  CarveFigures carved;
  WrittenFigures recovered;
  WrittenFigures photorecWritten;
  bool photorecRan = false;
  for (int round = 1; round <= rounds; ++round) {
    const bool last = round == rounds;
    const double plain = PlainRead(device);
    const double carve = Carve(device, last && !placed.empty() ? &placed : nullptr, &carved);
    std::printf("round %d: plain read %8.1f MB/s   carving %8.1f MB/s (%zu files)", round, Rate(bytes, plain),
                Rate(bytes, carve), carved.found);
    bestPlain = std::min(bestPlain, plain);
    bestCarve = std::min(bestCarve, carve);
    if (recover) {
      double copy = -1.0;
      double twoThreads = -1.0;
      const double whole =
          RecoverEndToEnd(velmora, image, last ? placed : std::set<Digest>{}, &recovered, &copy, &twoThreads);
      if (whole > 0) {
        std::printf("   recover %8.1f MB/s (%zu files)", Rate(bytes, whole), recovered.files);
        bestRecover = std::min(bestRecover, whole);
        if (copy > 0) bestCopy = std::min(bestCopy, copy);
        if (twoThreads > 0) bestTwoThreads = std::min(bestTwoThreads, twoThreads);
      } else {
        std::printf("   recover failed");
      }
    }
    if (photorec) {
      const double other = PhotoRec(image, last ? placed : std::set<Digest>{}, &photorecWritten);
      if (other > 0) {
        photorecRan = true;
        std::printf("   photorec %8.1f MB/s (%zu files)", Rate(bytes, other), photorecWritten.files);
        bestPhotoRec = std::min(bestPhotoRec, other);
      } else {
        std::printf("   photorec failed");
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("best: plain read %.1f MB/s, carving %.1f MB/s, carving/plain %.2f", Rate(bytes, bestPlain),
              Rate(bytes, bestCarve), bestPlain / bestCarve);
  if (bestPhotoRec < 1e29) {
    std::printf(", photorec %.1f MB/s, carving/photorec %.2f", Rate(bytes, bestPhotoRec),
                bestPhotoRec / bestCarve);
  }
  std::printf("\n");
  // End to end: both tools scan the image and write every file they find.
  if (bestRecover < 1e29) {
    std::printf("end to end: velmora recover --raw-only %.1f MB/s (%.2f s)", Rate(bytes, bestRecover),
                bestRecover);
    if (bestPhotoRec < 1e29) {
      std::printf(", photorec %.1f MB/s (%.2f s), recover/photorec %.2f", Rate(bytes, bestPhotoRec),
                  bestPhotoRec, bestPhotoRec / bestRecover);
    }
    std::printf("\n");
    if (bestCopy < 1e29) {
      std::printf("writing floor: cp -r of recover's output %.2f s", bestCopy);
      if (bestPhotoRec < 1e29) std::printf(", photorec/floor %.2f", bestPhotoRec / bestCopy);
      if (bestTwoThreads < 1e29) {
        std::printf("; the same files written from memory on two threads %.2f s", bestTwoThreads);
        if (bestPhotoRec < 1e29) std::printf(", photorec/floor %.2f", bestPhotoRec / bestTwoThreads);
      }
      std::printf("\n");
    }
  }
  // Output size: what saving every carved file writes. Runaway lengths show here first.
  // Exact files: outputs byte for byte equal to a corpus file laid in the image.
  std::printf("output: velmora %zu files, %.1f MB", carved.listed, static_cast<double>(carved.written) / 1e6);
  if (!placed.empty()) std::printf(", %zu exact files", carved.exact);
  if (bestRecover < 1e29) PrintWritten("recover wrote", recovered, !placed.empty());
  if (photorecRan) {
    PrintWritten("photorec", photorecWritten, !placed.empty());
    std::printf("   velmora/photorec %.2f",
                photorecWritten.bytes > 0
                    ? static_cast<double>(carved.written) / static_cast<double>(photorecWritten.bytes)
                    : 0.0);
  }
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Main(argc, argv); }
