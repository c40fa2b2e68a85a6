/*
 * Checks how the FAT12, FAT16 and FAT32 table readers validate a table and decode its entries. The
 * Put helpers write raw little-endian entries into a memory device, and a table is then laid over
 * a range of its sectors and asked whether it is valid and what follows a cluster. The later tests
 * go through MakeFATTable, which chooses between two copies, and end with a device that fails on
 * one sector. Entries 0 and 1 must hold the signature, so they are written before a table is made.
 */
#include "scanners/fat/fat_table.h"

#include <gtest/gtest.h>

#include "storage/devices/rescue_dev.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

void Put16(MemoryDev& dev, uint32_t n, uint16_t v) {
  dev.Bytes()[n * 2] = static_cast<uint8_t>(v);
  dev.Bytes()[n * 2 + 1] = static_cast<uint8_t>(v >> 8);
}

// The index counts from the device's start and not from a table's: with 128 entries per sector, a
// copy at sector 256 begins at index 32,768.
void Put32(MemoryDev& dev, uint32_t n, uint32_t v) {
  for (int i = 0; i < 4; ++i) dev.Bytes()[n * 4 + i] = static_cast<uint8_t>(v >> (8 * i));
}

// FAT12 packs two entries in three bytes: even n in the low 12 bits of the word at n*3/2,
// odd n in the high 12 bits.
void Put12(MemoryDev& dev, uint32_t n, uint16_t v) {
  // Neighbours share a byte, so each write keeps the other entry's four bits. With 0x123 in
  // entries 6 and 7, entry 6 puts 0x23 in byte 9 and 1 in the low half of byte 10; entry 7 then
  // keeps that 1 and writes 0x31 and 0x12 to bytes 10 and 11.
  const size_t at = n * 3 / 2;
  uint16_t word = static_cast<uint16_t>(dev.Bytes()[at] | dev.Bytes()[at + 1] << 8);
  word = (n & 1) != 0 ? static_cast<uint16_t>((word & 0x000F) | (v << 4))
                      : static_cast<uint16_t>((word & 0xF000) | v);
  dev.Bytes()[at] = static_cast<uint8_t>(word);
  dev.Bytes()[at + 1] = static_cast<uint8_t>(word >> 8);
}

std::unique_ptr<MemoryDev> FAT32Device(uint32_t sectors = 256) {
  auto dev = std::make_unique<MemoryDev>(sectors);
  Put32(*dev, 0, 0x0FFFFFF8);
  Put32(*dev, 1, 0x0FFFFFFF);
  return dev;
}

std::unique_ptr<MemoryDev> FAT16Device(uint32_t sectors = 16) {
  auto dev = std::make_unique<MemoryDev>(sectors);
  Put16(*dev, 0, 0xFFF8);
  Put16(*dev, 1, 0xFFFF);
  return dev;
}

struct Fat12Row {
  const char* name;
  uint16_t raw;
  uint32_t expected;
};

class FAT12EntryTest : public ::testing::TestWithParam<Fat12Row> {};

TEST_P(FAT12EntryTest, EvenAndOddEntriesDecode) {
  MemoryDev dev(1);
  Put12(dev, 0, 0xFF0);
  Put12(dev, 1, 0xFFF);
  Put12(dev, 6, GetParam().raw);
  Put12(dev, 7, GetParam().raw);
  CFAT12Table table(&dev, 0, 1);
  ASSERT_TRUE(table.IsValid());
  EXPECT_EQ(table.GetNextCluster(6), GetParam().expected);
  EXPECT_EQ(table.GetNextCluster(7), GetParam().expected);
}

// The bad mark 0xFF7 comes back as a plain number, so callers must tell it from a link. 0xFF8 and
// 0xFFE both become the chain end, while all ones keeps a value of its own.
INSTANTIATE_TEST_SUITE_P(Values, FAT12EntryTest,
                         ::testing::Values(Fat12Row{"free", 0x000, 0}, Fat12Row{"link", 0x123, 0x123},
                                           Fat12Row{"bad_is_a_link_value", 0xFF7, 0xFF7},
                                           Fat12Row{"end_ff8", 0xFF8, FAT_CHAIN_END},
                                           Fat12Row{"end_ffe", 0xFFE, FAT_CHAIN_END},
                                           Fat12Row{"all_ones", 0xFFF, FAT_ALL_ONES}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FAT12Table, EntriesPastTheTableReadZeroAndLengthsOutsideRangeAreInvalid) {
  MemoryDev dev(13);
  Put12(dev, 0, 0xFF8);
  Put12(dev, 1, 0xFFF);
  CFAT12Table one(&dev, 0, 1);
  EXPECT_EQ(one.GetNextCluster(341), 0u);  // 341 * 3 / 2 + 1 = 512: the word would leave the sector
  EXPECT_EQ(one.GetNextCluster(0xFFFFFFFF), 0u);
  // Formatters round the FAT up to a cluster boundary (mkfs.fat: 16 sectors for 3,063
  // clusters of 4 KiB); no formatter pads by more than a cluster of 128 sectors.
  MemoryDev large(200);
  Put12(large, 0, 0xFF8);
  Put12(large, 1, 0xFFF);
  CFAT12Table padded(&large, 0, 16);
  EXPECT_TRUE(padded.IsValid());
  // 4,086 entries of 12 bits fill 12 sectors; 128 of padding make 140, and 141 is the first length
  // beyond that. The device has 200 sectors, so the refusal does not come from the device's end.
  CFAT12Table tooLong(&large, 0, 141);
  EXPECT_FALSE(tooLong.IsValid());
}

TEST(FAT16Table, ValuesAndValidity) {
  auto dev = FAT16Device();
  Put16(*dev, 5, 6);
  Put16(*dev, 6, 0xFFFF);
  Put16(*dev, 7, 0xFFF8);
  Put16(*dev, 8, 0xFFF7);
  CFAT16Table table(dev.get(), 0, 16);
  EXPECT_TRUE(table.IsValid());
  EXPECT_EQ(table.GetNextCluster(5), 6u);
  EXPECT_EQ(table.GetNextCluster(6), FAT_ALL_ONES);
  EXPECT_EQ(table.GetNextCluster(7), FAT_CHAIN_END);
  EXPECT_EQ(table.GetNextCluster(8), 0xFFF7u);
  // 16 sectors of 256 entries hold numbers 0 to 4,095, so 4,096 is the first one outside.
  EXPECT_EQ(table.GetNextCluster(16 * 256), 0u);
}

struct DamageRow {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // cluster -> value
  bool valid;
};

class FAT32ValidityTest : public ::testing::TestWithParam<DamageRow> {};

TEST_P(FAT32ValidityTest, EntryAndChainChecks) {
  auto dev = FAT32Device();
  for (auto [n, v] : GetParam().entries) Put32(*dev, n, v);
  CFAT32Table table(dev.get(), 0, 256);
  EXPECT_EQ(table.IsValid(), GetParam().valid);
}

// A cluster may be named by one entry at most: 5 naming itself, or 7 and 9 both naming 12, is
// damage. Bad marks and end marks are not links, so their repeats must not count.
INSTANTIATE_TEST_SUITE_P(
    Tables, FAT32ValidityTest,
    ::testing::Values(DamageRow{"clean_chain", {{3, 4}, {4, 5}, {5, 0x0FFFFFFF}}, true},
                      DamageRow{"self_loop", {{5, 5}}, false},
                      DamageRow{"cross_link", {{7, 12}, {9, 12}, {12, 0x0FFFFFFF}}, false},
                      DamageRow{"bad_cluster_marks_twice", {{7, 0x0FFFFFF7}, {9, 0x0FFFFFF7}}, true},
                      DamageRow{"end_marks_twice", {{7, 0x0FFFFFF8}, {9, 0x0FFFFFFF}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FAT32Table, SignatureAndLengthDecideValidity) {
  auto dev = FAT32Device(300);
  Put32(*dev, 0, 0x0FFFFFF0);
  EXPECT_FALSE(CFAT32Table(dev.get(), 0, 256).IsValid());
  auto good = FAT32Device(300);
  EXPECT_FALSE(CFAT32Table(good.get(), 0, 255).IsValid());  // below FAT32's range
  EXPECT_TRUE(CFAT32Table(good.get(), 0, 256).IsValid());
  // The top four bits of a FAT32 entry are not part of the cluster number. A caller that wants
  // cluster 3 here has to mask them off.
  Put32(*good, 9, 0xF0000003);
  CFAT32Table table(good.get(), 0, 256);
  EXPECT_EQ(table.GetNextCluster(9), 0xF0000003u) << "entries come back unmasked";
}

TEST(FATSignatures, EachFormOnItsOwn) {
  const std::vector<uint8_t> fat32 = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
  const std::vector<uint8_t> fat16 = {0xF8, 0xFF, 0xFF, 0xFF};
  // Two 12-bit entries fill three bytes, so the fourth, 0x00, already belongs to entry 2 and must
  // not spoil the match.
  const std::vector<uint8_t> fat12 = {0xF0, 0xFF, 0xFF, 0x00};
  const std::vector<uint8_t> none = {0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0};
  EXPECT_TRUE(HasFAT32Signature(fat32));
  EXPECT_TRUE(HasFAT16Signature(fat16));
  EXPECT_TRUE(HasFAT12Signature(fat12));
  EXPECT_FALSE(HasFATSignature(none));
  EXPECT_FALSE(HasFATSignature(std::vector<uint8_t>{0xF8, 0xFF}));  // too short to tell
}

TEST(MakeFATTable, SecondFATServesWhenTheFirstIsDamagedOrNotAllowed) {
  auto dev = std::make_unique<MemoryDev>(32);
  // Second FAT at sector 16: a valid table with a link 3 -> 4.
  for (uint32_t n : {0u, 1u}) {
    dev->Bytes()[16 * 512 + n * 2] = 0xF8 | (n ? 0x07 : 0);
    dev->Bytes()[16 * 512 + n * 2 + 1] = 0xFF;
  }
  dev->Bytes()[16 * 512 + 6] = 4;
  auto table = MakeFATTable(dev.get(), FS_FAT16, 0, 16, true, true);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->HasFirst());
  EXPECT_TRUE(table->HasSecond());
  EXPECT_EQ(table->GetNextCluster(3), 4u);
  // With the second copy barred, the damaged first one is not used as a last resort; the result is
  // null, which callers must expect.
  EXPECT_EQ(MakeFATTable(dev.get(), FS_FAT16, 0, 16, true, false), nullptr);
  EXPECT_EQ(MakeFATTable(dev.get(), FS_FAT16, 0, 16, false, false), nullptr);
}

struct UnreadableFatRow {
  const char* name;
  int64_t badSector;  // device sector that could not be read
  bool firstKept;     // the first copy still serves (the bad sector is not its signature)
};

void PrintTo(const UnreadableFatRow& row, std::ostream* os) { *os << row.name; }

class UnreadableFATTest : public ::testing::TestWithParam<UnreadableFatRow> {};

// Two FAT32 copies of 256 sectors each at sectors 0 and 256, holding the same chains; the
// source could not read one sector. Entries that lay in it come from the other copy.
TEST_P(UnreadableFATTest, EntriesOfAnUnreadableSectorComeFromTheOtherCopy) {
  const UnreadableFatRow& row = GetParam();
  FaultyDev faulty(512, row.badSector, 1);
  for (uint32_t copy : {0u, 256u}) {
    const uint32_t base = copy * 128;  // entries per sector
    Put32(faulty, base + 0, 0x0FFFFFF8);
    Put32(faulty, base + 1, 0x0FFFFFFF);
    Put32(faulty, base + 5, 6);
    Put32(faulty, base + 6, 0x0FFFFFFF);
    Put32(faulty, base + 300, 301);  // in the FAT's third sector
    Put32(faulty, base + 301, 0x0FFFFFFF);
  }
  CRescueDev rescue(&faulty);
  auto table = MakeFATTable(&rescue, FS_FAT32, 0, 256, true, true);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->HasFirst(), row.firstKept);
  EXPECT_EQ(table->GetNextCluster(5), 6u);
  EXPECT_EQ(table->GetNextCluster(6), 0x0FFFFFFFu);
  EXPECT_EQ(table->GetNextCluster(300), 301u);
  EXPECT_EQ(table->GetNextCluster(301), 0x0FFFFFFFu);
}

// Sector 0 holds the first copy's signature, so that whole copy is dropped. Sector 2 holds entries
// 256 to 383, so 300 and 301 must come from the second copy. Sector 258 is the same place in the
// second copy (256 + 2), where the first copy has the answers.
INSTANTIATE_TEST_SUITE_P(Copies, UnreadableFATTest,
                         ::testing::Values(UnreadableFatRow{"FirstSectorOfTheFirstCopy", 0, false},
                                           UnreadableFatRow{"ThirdSectorOfTheFirstCopy", 2, true},
                                           UnreadableFatRow{"ThirdSectorOfTheSecondCopy", 258, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
