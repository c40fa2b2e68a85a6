// Damaged exFAT volumes: the image of tools/make_exfat_images.sh with one structure broken
// at a time. The reader must end without hang or crash, and what the damage did not touch
// must still be listed. Then the fuzz entry points over their seed corpus and deterministic
// corruptions of it, so every test run replays what the fuzz targets start from.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "scanners/exfat/exfat_fuzz_entry.h"
#include "scanners/exfat/exfat_tree_builder.h"
#include "scanners/fat/fat_test_support.h"
#include "support/fuzz_replay.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes& b, size_t o) {
  return static_cast<uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24);
}
void Put32(Bytes& b, size_t o, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the file entry of the set whose name (15 characters at most) is `name` lies.
size_t FileEntryOf(const Bytes& image, const std::u16string& name) {
  std::string needle;
  for (char16_t c : name) {
    needle.push_back(static_cast<char>(c & 0xFF));
    needle.push_back(static_cast<char>(c >> 8));
  }
  const std::string_view all(reinterpret_cast<const char*>(image.data()), image.size());
  for (size_t at = all.find(needle); at != std::string_view::npos; at = all.find(needle, at + 1)) {
    // The name starts 2 bytes into its name entry, which follows the file and stream entries.
    if (at % 32 == 2 && (image[at - 2] | 0x80) == 0xC1 && at >= 66 && (image[at - 66] | 0x80) == 0x85)
      return at - 66;
  }
  ADD_FAILURE() << "no entry set for the name";
  return 0;
}

uint64_t ClusterOffset(const Bytes& image, uint32_t cluster) {
  const uint32_t heap = Get32(image, 88);
  const unsigned shift = image[108] + image[109];
  return (uint64_t{heap} << image[108]) + (uint64_t{cluster - 2} << shift);
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  bool mounts;
  const char* stillListed;  // a path that must survive, or null
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ExFATDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ExFATDamageTest, EndsAndKeepsTheRest) {
  auto disk = LoadImage("exfat/exfat_files.img.gz");
  ASSERT_NE(disk, nullptr);
  GetParam().damage(disk->Bytes());
  TreePtr root(BuildExFATTree(disk.get(), nullptr));
  ASSERT_EQ(root != nullptr, GetParam().mounts);
  if (root == nullptr || GetParam().stillListed == nullptr) return;
  EXPECT_EQ(NodesByPath(root.get()).count(GetParam().stillListed), 1u);
}

const DamageCase kDamageCases[] = {
    {"EntrySetChecksumBroken", [](Bytes& b) { b[FileEntryOf(b, u"video.mp4") + 2] ^= 0xFF; }, true,
     "video.mp4"},
    // A file entry near the end of a cluster that claims 255 secondaries.
    {"SecondaryCountPastTheCluster", [](Bytes& b) { b[FileEntryOf(b, u"video.mp4") + 1] = 255; }, true,
     "empty_folder"},
    {"NameLengthPastTheSet", [](Bytes& b) { b[FileEntryOf(b, u"video.mp4") + 32 + 3] = 255; }, true,
     "video.mp4"},
    {"FileSizeBeyondTheVolume",
     [](Bytes& b) {
       const size_t stream = FileEntryOf(b, u"gone.jpg") + 32;
       Put32(b, stream + 24, 0xFFFFFFFF);
       Put32(b, stream + 28, 0x7FFFFFFF);
     },
     true, "video.mp4"},
    // The live fragmented file's chain points back at its own first cluster.
    {"ChainLoops",
     [](Bytes& b) {
       const uint32_t first = Get32(b, FileEntryOf(b, u"fragA.bin") + 32 + 20);
       Put32(b, (size_t{Get32(b, 80)} << b[108]) + 4 * size_t{first}, first);
     },
     true, "fragA.bin"},
    // A folder whose first cluster is the root's: read once, never again.
    {"FolderInsideItself", [](Bytes& b) { Put32(b, FileEntryOf(b, u"docs") + 32 + 20, Get32(b, 96)); }, true,
     "video.mp4"},
    {"FolderSizeNotWholeClusters", [](Bytes& b) { Put32(b, FileEntryOf(b, u"DCIM") + 32 + 24, 1000); }, true,
     "video.mp4"},
    {"FolderOfHugeSize",
     [](Bytes& b) {
       const size_t stream = FileEntryOf(b, u"docs") + 32;
       b[stream + 1] |= 0x02;
       Put32(b, stream + 24, 0);
       Put32(b, stream + 28, 0x100);
     },
     true, "video.mp4"},
    // The root's bitmap entry names a cluster past the heap: the volume does not mount.
    {"BitmapPastTheVolume",
     [](Bytes& b) {
       const uint64_t root = ClusterOffset(b, Get32(b, 96));
       for (uint64_t e = root; e < root + 256; e += 32) {
         if (b[e] == 0x81) Put32(b, e + 20, Get32(b, 92) + 10);
       }
     },
     false, nullptr},
    {"BitmapTooShort",
     [](Bytes& b) {
       const uint64_t root = ClusterOffset(b, Get32(b, 96));
       for (uint64_t e = root; e < root + 256; e += 32) {
         if (b[e] == 0x81) Put32(b, e + 24, 1);
       }
     },
     false, nullptr},
    // The up-case table's bytes are gone: its checksum no longer holds, the tree still reads.
    {"UpcaseTableZeroed",
     [](Bytes& b) {
       const uint64_t root = ClusterOffset(b, Get32(b, 96));
       for (uint64_t e = root; e < root + 256; e += 32) {
         if (b[e] == 0x82) std::memset(b.data() + ClusterOffset(b, Get32(b, e + 20)), 0, 512);
       }
     },
     true, "video.mp4"},
    {"UpcaseLengthOdd",
     [](Bytes& b) {
       const uint64_t root = ClusterOffset(b, Get32(b, 96));
       for (uint64_t e = root; e < root + 256; e += 32) {
         if (b[e] == 0x82) Put32(b, e + 24, 5837);
       }
     },
     false, nullptr},
    {"LabelOf16Characters",
     [](Bytes& b) {
       const uint64_t root = ClusterOffset(b, Get32(b, 96));
       for (uint64_t e = root; e < root + 256; e += 32) {
         if (b[e] == 0x83) b[e + 1] = 16;
       }
     },
     false, nullptr},
    {"RootClusterPastTheHeap", [](Bytes& b) { Put32(b, 96, Get32(b, 92) + 2); }, false, nullptr},
    {"BootChecksumBroken", [](Bytes& b) { b[200] ^= 1; }, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Damage, ExFATDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An unreadable directory cluster loses what it holds and nothing else.
TEST(ExFATDamage, UnreadableFolderClusterLosesOnlyItsEntries) {
  auto image = LoadImage("exfat/exfat_files.img.gz");
  ASSERT_NE(image, nullptr);
  Bytes& b = image->Bytes();
  const uint32_t docs = Get32(b, FileEntryOf(b, u"docs") + 32 + 20);
  const auto badSector = static_cast<int64_t>(ClusterOffset(b, docs) / 512);
  FaultyDev faulty(static_cast<int64_t>(b.size() / 512), badSector, 1);
  std::memcpy(faulty.Bytes().data(), b.data(), b.size());
  TreePtr root(BuildExFATTree(&faulty, nullptr));
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  EXPECT_EQ(nodes.count("docs/notes.txt"), 0u);
  EXPECT_EQ(nodes.count("video.mp4"), 1u);
  EXPECT_EQ(nodes.count("DCIM/100VELMO/IMG_0001.JPG"), 1u);
}

TEST(ExFATFuzzReplay, VolumeCorpus) {
  ReplayFuzzCorpus("exfat_volume", FuzzExFATVolume, "tools/make_exfat_images.sh");
}

TEST(ExFATFuzzReplay, EntrySetCorpus) {
  ReplayFuzzCorpus("exfat_entry_sets", FuzzExFATEntrySets, "tools/make_exfat_images.sh");
}

}  // namespace
}  // namespace velmora::test
