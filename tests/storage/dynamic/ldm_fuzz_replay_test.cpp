// The LDM fuzz entry over its seed corpus (databases cut from the test member disks), cut
// short and with random bytes overwritten, so every test run replays what the fuzz target
// starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "storage/dynamic/ldm_fuzz_entry.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

TEST(LdmFuzzReplay, DatabaseCorpus) {
  std::vector<std::vector<uint8_t>> seeds;
  const fs::path dir = fs::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus" / "ldm_database";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(seeds.empty()) << "missing fuzz corpus ldm_database (run tools/make_ldm_images.sh)";
  std::mt19937 random(2024);
  for (const auto& seed : seeds) {
    FuzzLdmDatabase(seed.data(), seed.size());
    for (size_t cut : {size_t{0}, size_t{1000}, size_t{9300}, seed.size() / 2}) {
      FuzzLdmDatabase(seed.data(), std::min(cut, seed.size()));
    }
    // Damage only the VBLK area (sectors 18 onwards), where the records are.
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = seed;
      for (int i = 0; i < 8; ++i) {
        const size_t at = 18 * 512 + random() % (bytes.size() - 18 * 512);
        bytes[at] = static_cast<uint8_t>(random());
      }
      FuzzLdmDatabase(bytes.data(), bytes.size());
    }
  }
}

}  // namespace
}  // namespace velmora::test
