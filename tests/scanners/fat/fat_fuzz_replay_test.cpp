// The fuzz entry points over their seed corpus and over deterministic corruptions of it, so
// every test run replays what the fuzz targets start from.
#include <gtest/gtest.h>

#include "scanners/fat/fat_fuzz_entry.h"
#include "support/fuzz_replay.h"

namespace velmora::test {
namespace {

TEST(FATFuzzReplay, BootSectorCorpus) {
  ReplayFuzzCorpus("fat_boot_sector", FuzzFATBootSector, "tools/make_fat_images.sh");
}

TEST(FATFuzzReplay, DirectoryCorpus) {
  ReplayFuzzCorpus("fat_directory", FuzzFATDirectory, "tools/make_fat_images.sh");
}

}  // namespace
}  // namespace velmora::test
