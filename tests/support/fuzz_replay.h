// Replays a fuzz target's seed corpus (fuzz/corpus/NAME) as a test: each seed whole, cut
// short at several lengths, then with random bytes overwritten. A target that crashes,
// hangs or trips a sanitizer on one of them fails the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace velmora::test {

inline std::vector<std::vector<uint8_t>> FuzzCorpus(const char* name) {
  std::vector<std::vector<uint8_t>> inputs;
  const std::filesystem::path dir = std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus" / name;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// `maker` names the script whose images the corpus was seeded from.
inline void ReplayFuzzCorpus(const char* corpus, void (*entry)(const uint8_t*, size_t), const char* maker) {
  const auto seeds = FuzzCorpus(corpus);
  ASSERT_FALSE(seeds.empty()) << "missing fuzz corpus " << corpus << " (run " << maker << ")";
  std::mt19937 random(12345);
  for (const auto& seed : seeds) {
    entry(seed.data(), seed.size());
    for (size_t cut : {size_t{0}, size_t{31}, size_t{511}, size_t{512}, size_t{6144}, seed.size() / 2}) {
      entry(seed.data(), std::min(cut, seed.size()));
    }
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bytes = seed;
      for (int i = 0; i < 16; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      entry(bytes.data(), bytes.size());
    }
  }
}

}  // namespace velmora::test
