#include "mixed_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kSegment = size_t{1} << 20;

// xorshift64*: fast enough to fill gigabytes without dominating the set-up.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  void Fill(uint8_t* out, size_t size) {
    for (size_t i = 0; i < size; i += 8) {
      const uint64_t v = Next();
      std::memcpy(out + i, &v, std::min<size_t>(8, size - i));
    }
  }
};

std::vector<std::vector<uint8_t>> LoadCorpus() {
  std::vector<std::vector<uint8_t>> files;
  const fs::path folder = fs::path(VELMORA_SOURCE_DIR) / "tests/data/corpus";
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    // Two fixtures expand far beyond what gzip files on cards do: zeros.gz (100 MB of zeros in
    // 97 KB, for the inflating budget) and compound_extended_fat.cfb.gz (7.5 MB in 28 KB, kept
    // compressed for the repository only). Carving a gzip file means inflating it to check its
    // CRC, so laid hundreds of times they would measure nothing but zlib.
    const auto name = entry.path().filename();
    if (!entry.is_regular_file() || name == "zeros.gz" || name == "compound_extended_fat.cfb.gz") continue;
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Corpus files from `next` on, each at a sector boundary with a few random sectors between
// them, over a random background; wraps around the corpus so every file keeps coming back.
void FillCorpusSegment(std::vector<uint8_t>& segment, const std::vector<std::vector<uint8_t>>& corpus,
                       size_t& next, Random& random) {
  random.Fill(segment.data(), segment.size());
  size_t at = 0;
  for (size_t tried = 0; tried < corpus.size(); ++tried) {
    const auto& file = corpus[next];
    if (at + file.size() > segment.size()) break;
    std::copy(file.begin(), file.end(), segment.begin() + static_cast<std::ptrdiff_t>(at));
    at = (at + file.size() + 511) / 512 * 512 + 512 * (random.Next() % 8);
    next = (next + 1) % corpus.size();
  }
}

}  // namespace

std::string EnsureMixedImage(const std::string& path, int64_t bytes) {
  const int64_t segments = bytes / static_cast<int64_t>(kSegment);
  const auto size = static_cast<uintmax_t>(segments) * kSegment;
  std::error_code error;
  if (fs::file_size(path, error) == size) return {};
  const auto corpus = LoadCorpus();
  if (corpus.empty()) return "no files in tests/data/corpus";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Random random;
  std::vector<uint8_t> segment(kSegment);
  size_t next = 0;
  for (int64_t i = 0; i < segments && out.good(); ++i) {
    const uint64_t kind = random.Next() % 20;
    if (kind < 8) {
      random.Fill(segment.data(), segment.size());
    } else if (kind < 14) {
      std::fill(segment.begin(), segment.end(), uint8_t{0});
    } else {
      FillCorpusSegment(segment, corpus, next, random);
    }
    out.write(reinterpret_cast<const char*>(segment.data()), static_cast<std::streamsize>(segment.size()));
  }
  out.close();
  if (!out) {
    fs::remove(path, error);
    return "cannot write " + path;
  }
  return {};
}

std::vector<std::vector<uint8_t>> MixedImageCorpus() { return LoadCorpus(); }

}  // namespace velmora::bench
