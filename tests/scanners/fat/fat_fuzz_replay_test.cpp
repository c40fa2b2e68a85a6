// The fuzz entry points over their seed corpus and over deterministic corruptions of it, so
// every test run replays what the fuzz targets start from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "scanners/fat/fat_fuzz_entry.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> Corpus(const char* name) {
  std::vector<std::vector<uint8_t>> inputs;
  const fs::path dir = fs::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus" / name;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// Each seed, then cut short at several lengths, then with random bytes overwritten.
void Replay(const char* corpus, void (*entry)(const uint8_t*, size_t)) {
  const auto seeds = Corpus(corpus);
  ASSERT_FALSE(seeds.empty()) << "missing fuzz corpus " << corpus << " (run tools/make_fat_images.sh)";
  std::mt19937 random(12345);
  for (const auto& seed : seeds) {
    entry(seed.data(), seed.size());
    for (size_t cut : {size_t{0}, size_t{31}, size_t{511}, size_t{512}, seed.size() / 2}) {
      entry(seed.data(), std::min(cut, seed.size()));
    }
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bytes = seed;
      for (int i = 0; i < 16; ++i) {
        bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      }
      entry(bytes.data(), bytes.size());
    }
  }
}

TEST(FATFuzzReplay, BootSectorCorpus) { Replay("fat_boot_sector", FuzzFATBootSector); }

TEST(FATFuzzReplay, DirectoryCorpus) { Replay("fat_directory", FuzzFATDirectory); }

}  // namespace
}  // namespace velmora::test
