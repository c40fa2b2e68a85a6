// The partition tables of the images made by tools/make_partition_images.sh, read through a
// CDiskDev on the image file. With only the BitLocker probe the records keep the sizes of the
// table entries; the file-system sizes are checked with the scanners' probes.
#include <gtest/gtest.h>

#include <vector>

#include "storage/devices/disk_dev.h"
#include "storage/devices/source_open.h"
#include "storage/tables/partition_table_analyze.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// Both values are in sectors, and start counts from the beginning of the disk, also for logical
// drives inside an extended partition.
struct Expected {
  int64_t start;
  int64_t count;
};

// The partitions must be listed in the order the analyser reports them, because the test compares
// them by position.
struct ImageCase {
  const char* name;
  const char* fixture;
  int64_t diskSectors;
  std::vector<Expected> partitions;
};

class PartitionImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(PartitionImageTest, TableEntries) {
  const ImageCase& c = GetParam();
  // The fixture removes its temporary file when destroyed. Declared before the disk, it is
  // destroyed after it, so the file exists as long as the disk is open.
  test::ImageFixture image(c.fixture);
  ASSERT_TRUE(image.Ok()) << image.Error();
  CDiskDev disk(image.Path());
  ASSERT_TRUE(disk.IsOpen());
  ASSERT_EQ(disk.GetSectorCount(), c.diskSectors);
  PartitionRecordList records;
  CPartitionTableAnalyze analyser;
  // A different count ends the test here, before the loop uses record positions to index the
  // expected partitions.
  ASSERT_EQ(analyser.AnalyzeDisk(&disk, records), static_cast<int>(c.partitions.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]->startSector, c.partitions[i].start);
    EXPECT_EQ(records[i]->sectorCount, c.partitions[i].count);
    EXPECT_EQ(records[i]->fileSystemType, FS_UNKNOWN);
  }
}

// The MBR image leaves 2048 sectors between neighbours, for example 2048 + 16384 = 18432 and then
// 20480. In the GPT image the second partition starts right at 18432. The floppy must give zero
// records, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, PartitionImageTest,
    testing::Values(ImageCase{"MbrWithExtendedChain",
                              "partitions/mbr_extended.img.gz",
                              65536,
                              {{2048, 16384}, {20480, 8192}, {30720, 8192}, {40960, 8192}}},
                    ImageCase{"Gpt", "partitions/gpt_two.img.gz", 32768, {{2048, 16384}, {18432, 8192}}},
                    ImageCase{"FloppyWithoutTable", "partitions/floppy_fat12.img.gz", 2880, {}}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

TEST(PartitionImage, OpenSourceSeesAnImage) {
  test::ImageFixture image("partitions/gpt_two.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const SourceOpenResult r = OpenSource(image.Path());
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_STREQ(SourceKindName(r.source.kind), "image");
  EXPECT_EQ(r.source.sectors, 32768);
  // 16 << 20 is 16,777,216 bytes, exactly 32,768 sectors of 512 bytes, which is why no trailing
  // bytes are expected.
  EXPECT_EQ(r.source.bytes, 16 << 20);
  EXPECT_EQ(r.source.trailingBytes, 0);
}

TEST(PartitionImage, MissingFixtureFails) {
  test::ImageFixture image("partitions/no_such_image.img.gz");
  // Ok() is false whenever the error text is not empty, so a missing image has to leave a message;
  // a test that checks Ok() then fails with the reason.
  EXPECT_FALSE(image.Ok());
  EXPECT_NE(image.Error().find("missing fixture"), std::string::npos);
}

}  // namespace
}  // namespace velmora
