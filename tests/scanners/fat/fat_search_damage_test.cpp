// Damaged cards through the whole-device search, the flow and the writer: real images with
// bytes corrupted the way worn or badly written cards are. Nothing may hang, crash or write
// outside the destination.
#include <gtest/gtest.h>

#include <functional>

#include "app/scan_setup.h"
#include "fat_search_test_support.h"
#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_directory_sector.h"
#include "storage/devices/byte_reader.h"

namespace velmora::test {
namespace {

// Corrupts a loaded image in memory, scans and builds it as a whole volume, writes out every
// volume found and checks where the output landed. The damage functions work on the raw bytes:
// some rewrite the chains in both FATs, others change entries in the sectors that the search's own
// classifier takes for directories. A table pairs each function with the images it suits.
// Recovered content is not compared; a case passes when the run comes back, yields at least one
// volume and stays inside the destination.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The sectors of the image that the search takes for directory sectors.
std::vector<std::pair<int64_t, DirectorySectorClass>> DirectorySectors(MemoryDev& dev) {
  std::vector<std::pair<int64_t, DirectorySectorClass>> out;
  const FATEntryChecks strict{true, true, true};
  for (int64_t s = 0; s < dev.GetSectorCount(); ++s) {
    // Each sector is judged by its content alone, without following a chain, so directories of
    // deleted folders can turn up too.
    const DirectorySectorClass k = ClassifyDirectorySector(ByteSpan(dev.Sector(s), SECTOR_SIZE), strict);
    if (k.kind != DIR_SECTOR_NONE) out.emplace_back(s, k);
  }
  return out;
}

// Rewrites the entries 2..limit of both FATs with `next(cluster)`.
void RewriteFATs(MemoryDev& dev, const std::function<uint32_t(uint32_t)>& next) {
  const FATBootSector boot(ByteSpan(dev.Sector(0), SECTOR_SIZE));
  // On failure this leaves only the helper; the test goes on with the unchanged image but is
  // marked as failed.
  ASSERT_TRUE(boot.IsFAT());
  const bool fat32 = boot.GetFATType() == FS_FAT32;
  // Both copies get the same values, so no intact second FAT remains to fall back on.
  for (int64_t fatStart : {boot.FirstFATSector(0), boot.SecondFATSector(0)}) {
    uint8_t* fat = dev.Sector(fatStart);
    // Entries 0 and 1 are reserved and stay as they are. The pointer runs on past its first
    // sector: 400 entries take 1,600 bytes on FAT32 and 800 on FAT16.
    for (uint32_t c = 2; c < 400; ++c) {
      if (fat32) {
        Put32(fat + c * 4, next(c));
      } else {
        // The cast turns the end mark 0x0FFFFFFF into 0xFFFF, the FAT16 end mark. FAT12 packs its
        // entries in 12 bits and would not fit this branch, so the table uses the FAT rewrites
        // with FAT16 and FAT32 images only.
        Put16(fat + c * 2, static_cast<uint16_t>(next(c)));
      }
    }
  }
}

// Every short entry of every directory sector.
void ForEachShortEntry(MemoryDev& dev, const std::function<void(uint8_t*)>& change) {
  // The list of sectors is complete before the first change, so changed entries cannot affect
  // which sectors are visited.
  for (const auto& [s, kind] : DirectorySectors(dev)) {
    for (size_t i = 0; i < FAT_ENTRIES_PER_SECTOR; ++i) {
      uint8_t* e = dev.Sector(s) + i * 32;
      // Deleted entries are passed on as well. A zero entry is skipped rather than ending the
      // sector, so anything after it is changed too.
      if (e[11] == FAT_ATTR_LONG_NAME || e[0] == 0 || e[0] == '.') continue;
      change(e);
    }
  }
}

void FATLoops(MemoryDev& dev) {
  // Makes loops of two clusters: 2 leads to 3 and 3 back to 2, then 4 to 5 and back.
  RewriteFATs(dev, [](uint32_t c) { return c % 2 == 0 ? c + 1 : c - 1; });
}

void CrossLinkedChains(MemoryDev& dev) {
  // Cluster 3 ends its chain and all other rewritten entries lead to it, so files starting at 10
  // and 20 both claim cluster 3 as their second.
  RewriteFATs(dev, [](uint32_t c) { return c == 3 ? 0x0FFFFFFF : 3u; });
}

// Odd-numbered subdirectories name themselves as their parent; the others name the next
// subdirectory, which in turn names them.
void DotDotCycles(MemoryDev& dev) {
  std::vector<std::pair<int64_t, uint32_t>> firsts;
  for (const auto& [s, kind] : DirectorySectors(dev)) {
    if (kind.kind == DIR_SECTOR_FIRST) firsts.emplace_back(s, kind.dotCluster);
  }
  ASSERT_GE(firsts.size(), 3u);
  for (size_t i = 0; i < firsts.size(); ++i) {
    uint8_t* dotdot = dev.Sector(firsts[i].first) + 32;
    // With three folders, the first names the second as its parent, the second names itself, and
    // the third, having no successor, names itself too. The length check on i + 1 keeps the index
    // inside the list.
    const uint32_t parent = i % 2 == 1 || i + 1 == firsts.size() ? firsts[i].second : firsts[i + 1].second;
    Put16(dotdot + 20, static_cast<uint16_t>(parent >> 16));
    Put16(dotdot + 26, static_cast<uint16_t>(parent));
  }
}

void SizesPastTheVolume(MemoryDev& dev) {
  ForEachShortEntry(dev, [](uint8_t* e) {
    // Directories are left out, as their size field is zero by rule; files claim 4,294,967,280
    // bytes.
    if ((e[11] & 0x10) == 0) Put32(e + 28, 0xFFFFFFF0);
  });
}

void ClustersPastTheEnd(MemoryDev& dev) {
  // The halves make 0x0FFFFFF0, just below the values reserved for bad clusters and chain ends, so
  // it reads as an ordinary cluster number. Folders are changed as well as files.
  ForEachShortEntry(dev, [](uint8_t* e) {
    Put16(e + 20, 0x0FFF);
    Put16(e + 26, 0xFFF0);
  });
}

// 45 long-name entries (585 characters) before one short entry, in a subdirectory.
void LongNameRun(MemoryDev& dev) {
  for (const auto& [s, kind] : DirectorySectors(dev)) {
    if (kind.kind != DIR_SECTOR_FIRST) continue;
    // Starts after the two dot entries. The 45 long entries and the short one take 1,472 bytes, so
    // the run ends at byte 1,536 and covers this sector and the two after it.
    uint8_t* e = dev.Sector(s) + 64;
    for (int i = 0; i < 45; ++i, e += 32) {
      std::memset(e, 0, 32);
      // Numbers count down from 45 to 1, as long-name entries stand on disk, but the first lacks
      // the 0x40 mark of a last piece, and the checksum bytes stay zero.
      e[0] = static_cast<uint8_t>(45 - i);
      e[11] = FAT_ATTR_LONG_NAME;
      for (size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) Put16(e + at, u'a');
    }
    std::memcpy(e, "LONGRUN TXT", 11);
    e[11] = 0x20;
    Put16(e + 26, 5);
    Put32(e + 28, 100);
    return;
  }
  FAIL() << "no subdirectory in the image";
}

struct DamageCase {
  const char* name;
  const char* image;
  void (*damage)(MemoryDev&);
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class FATSearchDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(FATSearchDamageTest, BuildsAndWritesInsideTheDestination) {
  const DamageCase& c = GetParam();
  auto device = LoadImageAs(c.image, DEV_VOLUME);
  ASSERT_NE(device, nullptr);
  c.damage(*device);
  ScanAndBuildRequest request;
  request.device = device.get();
  // The type is read after the damage, which works because the damage is aimed at FATs and
  // directories and not at the boot sector.
  request.volumes = {
      {FATBootSector(ByteSpan(device->Sector(0), SECTOR_SIZE)).GetFATType(), 0, device->GetSectorCount()}};
  request.buildUnmatched = true;
  ScanAndBuildResult result = RunScanAndBuild(ScanOptions{}, request, nullptr);
  ASSERT_NE(result.root, nullptr);
  // Without a volume the loop below would write nothing, and the checks on the destination would
  // pass for no reason.
  ASSERT_NE(result.root->firstChild, nullptr);

  ScratchFolder scratch;
  // A folder inside the scratch folder, so that a path climbing one level up lands where the last
  // check can see it.
  const fs::path destination = scratch.Path() / "out";
  fs::create_directories(destination);
  for (CFileNode* v = result.root->firstChild; v != nullptr; v = v->nextSibling) {
    RecoverWholeVolume(static_cast<CFileSystemNode*>(result.root.get()), v, device.get(), destination);
  }
  // Everything written lies below the destination, and nothing appeared beside it.
  const std::string prefix = fs::canonical(destination).string() + "/";
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    // Finding the prefix at position 0 means the path starts with it. The closing slash in the
    // prefix keeps a sibling such as "out2" from matching.
    EXPECT_EQ(fs::weakly_canonical(entry.path()).string().rfind(prefix, 0), 0u) << entry.path();
  }
  size_t beside = 0;
  // Adds one for each entry of the scratch folder other than the destination itself.
  for (const auto& entry : fs::directory_iterator(scratch.Path())) beside += entry.path() != destination;
  EXPECT_EQ(beside, 0u);
}

const DamageCase kDamageCases[] = {
    {"fat16_fat_loops", "card_fat16", FATLoops},
    {"fat32_fat_loops", "bare_fat32", FATLoops},
    {"fat16_cross_linked", "card_fat16", CrossLinkedChains},
    {"fat32_cross_linked", "bare_fat32", CrossLinkedChains},
    {"fat16_dotdot_cycles", "card_fat16", DotDotCycles},
    {"fat32_dotdot_cycles", "bare_fat32", DotDotCycles},
    {"fat12_dotdot_cycles", "floppy_fat12", DotDotCycles},
    {"fat16_sizes_past_volume", "card_fat16", SizesPastTheVolume},
    {"fat32_sizes_past_volume", "bare_fat32", SizesPastTheVolume},
    {"fat16_clusters_past_end", "card_fat16", ClustersPastTheEnd},
    {"fat32_clusters_past_end", "bare_fat32", ClustersPastTheEnd},
    {"fat16_long_name_run", "card_fat16", LongNameRun},
    {"fat32_long_name_run", "bare_fat32", LongNameRun},
};

INSTANTIATE_TEST_SUITE_P(Damage, FATSearchDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
