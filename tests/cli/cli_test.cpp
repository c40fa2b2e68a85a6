// The velmora command as a user runs it: output, JSON shape and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/image_fixture.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Both numbers count 512-byte sectors, and start is measured from the beginning of the source, not
// from an enclosing extended partition. The bare volumes therefore start at 0.
struct ExpectedPartition {
  int64_t start;
  int64_t sectors;
  const char* fileSystem;
  const char* label = nullptr;  // checked when given
};

// The order of the partitions matters: the test compares them by position with what the command
// prints. sectors is the size of the whole image, not the sum of the partitions.
struct InfoCase {
  const char* name;
  const char* image;
  int64_t sectors;
  std::vector<ExpectedPartition> partitions;
};

// What tools/make_partition_images.sh asked sfdisk, sgdisk and mkfs.vfat for.
const InfoCase kInfoCases[] = {
    {"MbrWithExtendedChain",
     "partitions/mbr_extended.img.gz",
     65536,
     {{2048, 16384, "FAT16"}, {20480, 8192, "FAT12"}, {30720, 8192, "FAT12"}, {40960, 6144, "FAT12"}}},
    {"Gpt", "partitions/gpt_two.img.gz", 32768, {{2048, 16384, "FAT16"}, {18432, 8192, "FAT12"}}},
    {"BareFat32", "partitions/bare_fat32.img.gz", 81920, {{0, 81920, "FAT32"}}},
    {"BareFat16", "partitions/bare_fat16.img.gz", 32768, {{0, 32768, "FAT16"}}},
    {"Floppy", "partitions/floppy_fat12.img.gz", 2880, {{0, 2880, "FAT12"}}},
    {"DemoCard", "demo/card.img.gz", 131072, {{2048, 129024, "FAT32"}}},
    // What tools/make_exfat_images.sh asked sfdisk, sgdisk and mkfs.exfat for.
    {"ExFATMbr", "exfat/exfat_mbr.img.gz", 24576, {{2048, 20480, "exFAT", "CardMBR"}}},
    {"ExFATGpt", "exfat/exfat_gpt.img.gz", 24576, {{2048, 20480, "exFAT", "CardGPT"}}},
    {"ExFATBare", "exfat/exfat_files.img.gz", 32768, {{0, 32768, "exFAT", "VelmoraEX"}}},
};

// GoogleTest finds this overload by argument type and uses it in failure messages, where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

// Runs the command twice on the same image. The JSON form is compared field by field with the
// table, while the text form is only searched for the start sectors and labels, so its layout may
// change freely.
TEST_P(InfoTest, ListsThePartitionsTheToolsMade) {
  const InfoCase& c = GetParam();
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult r = RunVelmora("info " + Quote(image.Path()) + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["source"], image.Path());
  EXPECT_EQ(json["kind"], "image");
  EXPECT_EQ(json["sectors"], c.sectors);
  // These images are whole sectors, so the byte count is an exact product: the floppy's 2880
  // sectors give 1474560 bytes.
  EXPECT_EQ(json["bytes"], c.sectors * 512);
  // Has to stop the test on a mismatch, because the loop indexes the const JSON array by the
  // table's positions, and reading past its end is undefined.
  ASSERT_EQ(json["partitions"].size(), c.partitions.size()) << r.out;
  for (size_t i = 0; i < c.partitions.size(); ++i) {
    SCOPED_TRACE("partition " + std::to_string(i + 1));
    const auto& p = json["partitions"][i];
    // Partitions are numbered from 1 in the output, while the array index starts at 0.
    EXPECT_EQ(p["index"], i + 1);
    EXPECT_EQ(p["start"], c.partitions[i].start);
    EXPECT_EQ(p["sectors"], c.partitions[i].sectors);
    EXPECT_EQ(p["fileSystem"], c.partitions[i].fileSystem);
    if (c.partitions[i].label != nullptr) {
      EXPECT_EQ(p["label"], c.partitions[i].label);
    }
  }
  // The text form names the same partitions.
  const CommandResult text = RunVelmora("info " + Quote(image.Path()));
  ASSERT_EQ(text.status, 0) << text.err;
  for (const auto& p : c.partitions) {
    EXPECT_NE(text.out.find(std::to_string(p.start)), std::string::npos);
    if (p.label != nullptr) {
      EXPECT_NE(text.out.find(p.label), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// make is a plain function pointer, so its lambdas cannot capture anything; whatever they need
// comes in through dir. Each one creates its source if one is needed and returns the path.
struct BadSourceCase {
  const char* name;
  std::string (*make)(const fs::path& dir);  // returns the SOURCE argument
  const char* reason;
};

const BadSourceCase kBadSources[] = {
    {"Missing", [](const fs::path& dir) { return (dir / "no-such.img").string(); },
     "No such file or directory"},
    {"Directory", [](const fs::path& dir) { return dir.string(); }, "Is a directory"},
    {"EmptyFile",
     [](const fs::path& dir) {
       // Opening the stream creates the file and closing it at once leaves it with zero bytes.
       std::ofstream(dir / "empty.img").close();
       return (dir / "empty.img").string();
     },
     "empty"},
};

void PrintTo(const BadSourceCase& c, std::ostream* os) { *os << c.name; }

class BadSourceTest : public ::testing::TestWithParam<BadSourceCase> {};

// Checks info and scan alike: status 3, the exact path and the system's or the program's own
// reason on standard error, nothing on standard output, and no file left in the working directory.
TEST_P(BadSourceTest, ExitsWithThreeNamingPathAndReasonAndWritesNothing) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-bad-" + std::string(GetParam().name));
  fs::create_directories(dir);
  const std::string source = GetParam().make(dir);
  for (const char* command : {"info", "scan"}) {
    SCOPED_TRACE(command);
    const CommandResult r = RunVelmora(std::string(command) + " " + Quote(source));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("velmora: cannot open " + source), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // front() is evaluated only when the check fails, which means the list has an entry; on
    // success the streamed part does not run.
    EXPECT_TRUE(r.leftInCwd.empty()) << r.leftInCwd.front();
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sources, BadSourceTest, ::testing::ValuesIn(kBadSources),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop device attached read-only to an image is a block device with the same sectors; the
// partition analysis must give the same answer through it. Needs root and loop support.
TEST(InfoTest, LoopDeviceGivesTheSameAnswerAsItsImage) {
  ImageFixture image("partitions/mbr_extended.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const fs::path dir = fs::temp_directory_path() / "velmora-loop";
  fs::create_directories(dir);
  const std::string loopFile = (dir / "loop").string();
  // losetup picks a free device (-f), attaches the image read-only (-r) and prints the device's
  // name (--show), which the redirection stores in loopFile. A non-zero status leads to a skip,
  // not a failure.
  if (std::system(("losetup -f --show -r " + Quote(image.Path()) + " >" + Quote(loopFile) + " 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "no loop device could be attached here (needs root and the loop driver)";
  }
  std::string loop;
  // Extraction with >> stops at white space, so the newline after the device name does not end up
  // in the path.
  std::ifstream(loopFile) >> loop;
  const CommandResult fromImage = RunVelmora("info " + Quote(image.Path()) + " --json");
  const CommandResult fromLoop = RunVelmora("info " + Quote(loop) + " --json");
  // Detached before the first assertion on the results, since a failing ASSERT returns at once and
  // would leave the device attached to the image.
  std::system(("losetup -d " + Quote(loop)).c_str());
  fs::remove_all(dir);
  ASSERT_EQ(fromLoop.status, 0) << fromLoop.err;
  const auto a = nlohmann::json::parse(fromImage.out), b = nlohmann::json::parse(fromLoop.out);
  // The source path and the kind differ between the two runs, so the documents cannot be compared
  // as a whole; only sectors and partitions must agree.
  EXPECT_EQ(b["kind"], "disk");
  EXPECT_EQ(a["sectors"], b["sectors"]);
  EXPECT_EQ(a["partitions"], b["partitions"]);
}

TEST(InfoTest, ReadsAnImageUpToItsLastWholeSectorAndSaysSo) {
  // 5220 bytes: ten whole sectors make 5120, and the remaining 100 are too few for an eleventh.
  const std::string bytes(10 * 512 + 100, '\x5A');
  TempFile image(bytes, "odd.img");
  const CommandResult r = RunVelmora("info " + Quote(image.Path()) + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["sectors"], 10);
  // bytes reports the full file length, tail included, so here it is not sectors times 512.
  EXPECT_EQ(json["bytes"], 10 * 512 + 100);
  EXPECT_EQ(json["trailingBytes"], 100);
  const CommandResult text = RunVelmora("info " + Quote(image.Path()));
  EXPECT_NE(text.out.find("the last 100 bytes do not fill a 512-byte sector"), std::string::npos) << text.out;
}

TEST(UsageTest, BadUsageExitsWithTwo) {
  // The image exists and can be opened, so the cases that name it fail because of their arguments
  // and not with status 3 for a bad source.
  TempFile image(std::string(512 * 8, '\0'), "zeros.img");
  // In order: no command, an unknown command, a missing source, two options that exclude each
  // other, a partition the image does not have, and an unknown file type.
  for (const std::string& args : {std::string(""), std::string("frobnicate"), std::string("info"),
                                  "scan " + Quote(image.Path()) + " --raw-only --no-raw",
                                  "scan " + Quote(image.Path()) + " --partition 3",
                                  "scan " + Quote(image.Path()) + " --types nosuchtype"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(RunVelmora(args).status, 2);
  }
}

TEST(ScanTest, AnEmptyImageFindsNothing) {
  TempFile image(std::string(512 * 20000, '\0'), "zeros.img");
  const CommandResult text = RunVelmora("scan " + Quote(image.Path()));
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("No files found"), std::string::npos) << text.out;
  EXPECT_TRUE(text.leftInCwd.empty());

  // With "-" the JSON goes to standard output. Parsing all of that output also proves that no
  // progress or summary text is mixed into it.
  const CommandResult json = RunVelmora("scan " + Quote(image.Path()) + " --json -");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["sectors"], 20000);
  EXPECT_TRUE(doc["statistics"].contains("totalFilesFound"));
  EXPECT_TRUE(doc["candidates"].is_array());
  // The tree has its root node even when nothing was found, so a reader of the JSON can start
  // there without a special case.
  EXPECT_EQ(doc["tree"]["name"], "Root");
}

// Carved files are listed under their folders' plain names: the stored length of a carved
// name counts its terminator, which is no character to print.
TEST(ScanTest, CarvedFilesAreListedUnderPlainNames) {
  ImageFixture image("ntfs/ntfs_carve.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult text = RunVelmora("scan " + Quote(image.Path()));
  ASSERT_EQ(text.status, 0) << text.err;
  // The newline is part of the searched text: it proves that nothing is printed between the name
  // and the end of the line.
  EXPECT_NE(text.out.find("/1 NTFS/Raw Files/JPEG Graphics file(.jpg.jpeg)/FILE001.JPG\n"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("\\x00"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace velmora::test
