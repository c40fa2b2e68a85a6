// Carving recall on real files. Builds a disk image that holds every corpus file at sector
// boundaries three times over (alone between zero sectors, back to back with the next file,
// and followed by unrelated data), carves it through the whole-device scan with the RAW
// controller, and prints per format how many of the placed files came back byte for byte.
// When PhotoRec (Debian package testdisk) is installed, it carves the same image in batch
// mode and its recall is printed alongside.
//
//   bench_raw_recall [CORPUS_DIR] [WORK_DIR]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "raw/raw_search_controller.h"
#include "raw/raw_type_catalogue.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "storage/devices/disk_dev.h"

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Placement {
  std::string format;  // the file's extension
  size_t file;         // index into the corpus
  int64_t sector;
};

struct Corpus {
  std::vector<std::string> names;
  std::vector<Bytes> files;
};

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Corpus LoadCorpus(const fs::path& dir) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  Corpus corpus;
  for (const auto& p : paths) {
    corpus.names.push_back(p.filename().string());
    corpus.files.push_back(ReadFile(p));
  }
  return corpus;
}

std::string FormatOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

class ImageBuilder {
 public:
  void PadToSector(bool randomPad) {
    while (bytes_.size() % SECTOR_SIZE != 0) bytes_.push_back(randomPad ? RandomByte() : 0);
  }
  void Zeros(size_t sectors) { bytes_.resize(bytes_.size() + sectors * SECTOR_SIZE, 0); }
  // Unrelated data: random bytes, each sector starting with "Z" so that it begins no file.
  void Random(size_t sectors) {
    for (size_t s = 0; s < sectors; ++s) {
      bytes_.push_back('Z');
      for (int i = 1; i < SECTOR_SIZE; ++i) bytes_.push_back(RandomByte());
    }
  }
  int64_t Place(const Bytes& file, bool randomPad) {
    const int64_t sector = static_cast<int64_t>(bytes_.size() / SECTOR_SIZE);
    bytes_.insert(bytes_.end(), file.begin(), file.end());
    PadToSector(randomPad);
    return sector;
  }
  const Bytes& Bytes_() const { return bytes_; }

 private:
  uint8_t RandomByte() { return static_cast<uint8_t>(random_()); }
  Bytes bytes_;
  std::mt19937 random_{20231114};
};

std::vector<Placement> BuildImage(const Corpus& corpus, ImageBuilder& image) {
  std::vector<Placement> placed;
  auto place = [&](size_t i, bool randomPad) {
    placed.push_back({FormatOf(corpus.names[i]), i, image.Place(corpus.files[i], randomPad)});
  };
  image.Random(8);
  for (size_t i = 0; i < corpus.files.size(); ++i) {  // alone
    image.Zeros(16);
    place(i, false);
  }
  image.Zeros(16);
  for (size_t i = 0; i < corpus.files.size(); ++i) place(i, true);  // back to back
  for (size_t i = 0; i < corpus.files.size(); ++i) {                // followed by unrelated data
    place(i, true);
    image.Random(32);
  }
  image.Zeros(64);
  return placed;
}

bool SameBytes(const Bytes& image, int64_t sector, int64_t length, const Bytes& file) {
  const size_t start = static_cast<size_t>(sector) * SECTOR_SIZE;
  if (length != static_cast<int64_t>(file.size()) || start + file.size() > image.size()) return false;
  return std::equal(file.begin(), file.end(), image.begin() + static_cast<std::ptrdiff_t>(start));
}

struct Carved {
  int64_t length = 0;
  bool listed = false;  // a catalogue type with a length: a file the "Raw Files" branch shows
};

// The carved records by start sector, from the whole-device scan with the RAW controller.
std::map<int64_t, Carved> CarveWithVelmora(const fs::path& imagePath) {
  ScanOptions options;
  for (int32_t t = 1; t < RawTypeCatalogue::Instance().TypeLimit(); ++t) options.rawTypeIds.push_back(t);
  CDiskDev device(imagePath.string());
  std::map<int64_t, Carved> lengths;
  if (!device.IsOpen()) return lengths;
  CRawResultSet set;
  ScanContext context(options);
  CRAWSearchController controller(context);
  controller.SetResultSink(&set);
  CIntelligentSearchController driver;
  driver.AddController(&controller);
  driver.SetDevice(&device);
  driver.Run(nullptr);
  for (const auto& [start, info] : set.Records()) {
    lengths[start] = {info->length,
                      info->length > 0 && RawTypeCatalogue::Instance().FindByType(info->typeId) != nullptr};
  }
  return lengths;
}

// PhotoRec names each file f<start sector>.<ext> in recup_dir.N folders.
std::map<int64_t, Bytes> CarveWithPhotoRec(const fs::path& imagePath, const fs::path& work) {
  std::map<int64_t, Bytes> found;
  if (std::system("command -v photorec > /dev/null 2>&1") != 0) return found;
  const fs::path out = work / "photorec";
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string command = "photorec /log /d '" + (out / "recup_dir").string() + "' /cmd '" +
                              imagePath.string() + "' partition_none,fileopt,everything,enable,search > '" +
                              (out / "stdout.txt").string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "photorec reported a failure\n");
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() < 2 || name[0] != 'f') continue;
    char* end = nullptr;
    const long long sector = std::strtoll(name.c_str() + 1, &end, 10);
    if (end == name.c_str() + 1) continue;
    found[sector] = ReadFile(entry.path());
  }
  return found;
}

struct Tally {
  int placed = 0;
  int velmora = 0;
  int photorec = 0;
};

int Main(int argc, char** argv) {
  const fs::path corpusDir =
      argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_SOURCE_DIR) / "tests/data/corpus";
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "velmora_raw_recall";
  fs::create_directories(work);
  const Corpus corpus = LoadCorpus(corpusDir);
  if (corpus.files.empty()) {
    std::fprintf(stderr, "no corpus files in %s\n", corpusDir.c_str());
    return 1;
  }
  ImageBuilder image;
  const std::vector<Placement> placed = BuildImage(corpus, image);
  const fs::path imagePath = work / "recall.img";
  {
    std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.Bytes_().data()),
              static_cast<std::streamsize>(image.Bytes_().size()));
  }
  const auto velmora = CarveWithVelmora(imagePath);
  const auto photorec = CarveWithPhotoRec(imagePath, work);
  const bool havePhotoRec = !photorec.empty();

  std::map<std::string, Tally> tallies;
  for (const Placement& p : placed) {
    Tally& t = tallies[p.format];
    ++t.placed;
    const Bytes& file = corpus.files[p.file];
    const auto v = velmora.find(p.sector);
    if (v != velmora.end() && SameBytes(image.Bytes_(), p.sector, v->second.length, file)) ++t.velmora;
    const auto r = photorec.find(p.sector);
    if (r != photorec.end() && r->second == file) ++t.photorec;
  }
  std::printf("image %s: %zu bytes, %zu files placed\n", imagePath.c_str(), image.Bytes_().size(),
              placed.size());
  std::printf("%-8s %6s %14s %14s\n", "format", "placed", "velmora",
              havePhotoRec ? "photorec" : "photorec (n/a)");
  Tally total;
  for (const auto& [format, t] : tallies) {
    std::printf("%-8s %6d %7d (%3d%%) %7d (%3d%%)\n", format.c_str(), t.placed, t.velmora,
                100 * t.velmora / t.placed, t.photorec, 100 * t.photorec / t.placed);
    total.placed += t.placed, total.velmora += t.velmora, total.photorec += t.photorec;
  }
  std::printf("%-8s %6d %7d (%3d%%) %7d (%3d%%)\n", "all", total.placed, total.velmora,
              100 * total.velmora / total.placed, total.photorec, 100 * total.photorec / total.placed);
  // Junk: output files that are no placed file byte for byte (wrong lengths, false starts).
  size_t velmoraListed = 0;
  for (const auto& [sector, carved] : velmora) velmoraListed += carved.listed ? 1 : 0;
  std::printf("junk     velmora %zu of %zu listed files", velmoraListed - static_cast<size_t>(total.velmora),
              velmoraListed);
  if (havePhotoRec) {
    std::printf(", photorec %zu of %zu files", photorec.size() - static_cast<size_t>(total.photorec),
                photorec.size());
  }
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) { return velmora::bench::Main(argc, argv); }
