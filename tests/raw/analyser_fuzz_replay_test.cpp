/*
 * Replays the seed corpus as an ordinary gtest case: each file goes through the fuzz entry point
 * whole and then cut short, and each run must return 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analyser_fuzz_entry.h"
#include "raw/raw_analyser_registry.h"

namespace velmora {
namespace {

std::vector<std::filesystem::path> SeedFiles() {
  const std::filesystem::path folder = std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz/corpus/analysers";
  std::vector<std::filesystem::path> files;
  // directory_iterator throws on a missing folder; with this check the list stays empty and the
  // test's minimum of five files reports it instead.
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  return files;
}

TEST(AnalyserFuzzReplay, SeedCorpusRunsCleanly) {
  const auto files = SeedFiles();
  ASSERT_GE(files.size(), 5u) << "the seed corpus is missing";
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(RunAnalysersOnInput(bytes.data(), bytes.size()), 0);
    // Cut inputs: each file ending in the middle of its first sectors.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{100}, size_t{511}, size_t{513}, bytes.size() / 2}) {
      // Cuts no shorter than the file are passed over: a 300-byte seed runs at 1, 4, 100 and 150
      // bytes, not at 511 or 513.
      if (cut < bytes.size()) {
        EXPECT_EQ(RunAnalysersOnInput(bytes.data(), cut), 0);
      }
    }
  }
  EXPECT_EQ(RunAnalysersOnInput(nullptr, 0), 0);
  // Every catalogue type was selected: the registry holds every analyser family.
  EXPECT_GE(FuzzAnalyserCount(), 45u);
}

}  // namespace
}  // namespace velmora
