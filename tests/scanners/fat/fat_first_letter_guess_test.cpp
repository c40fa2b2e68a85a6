// The first letter of deleted 8.3 names: guessed where the folder's other names make one
// answer clear, left unknown ('#') where they do not, never a live file's name. Rows of the
// guess itself, then the camera card of tools/make_camera_names_card.sh through the quick
// scan.
#include "scanners/fat/fat_first_letter_guess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_test_support.h"
#include "filetree/file_flags.h"
#include "scan/scan_options.h"
#include "scanners/fat/fat_tree_builder.h"

namespace velmora::test {
namespace {

// Checks the guess at two levels. Rows of the first suite pass a lost name, its siblings and the
// live names straight to GuessLostFirstLetter, and an empty expected string stands for no guess.
// Rows of the second suite look up paths in one tree built from the camera image, which the suite
// builds once and keeps in static members. The last test loads its own disk and tree, since it
// stands outside that fixture, and checks that live files keep their names.
struct GuessRow {
  const char* name;
  std::u16string lost;
  std::vector<std::u16string> known;
  std::vector<std::u16string> live;
  std::u16string expected;  // empty: no guess
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// the raw bytes of the struct.
void PrintTo(const GuessRow& row, std::ostream* os) { *os << row.name; }

class GuessLostFirstLetterTest : public ::testing::TestWithParam<GuessRow> {};

TEST_P(GuessLostFirstLetterTest, Guesses) {
  const GuessRow& row = GetParam();
  // No guess comes back as an empty optional, which value_or turns into the empty string that such
  // rows expect.
  const auto guess = GuessLostFirstLetter(row.lost, row.known, row.live);
  EXPECT_EQ(Utf16ToUtf8(guess.value_or(u"")), Utf16ToUtf8(row.expected));
}

// Number 3 is missing on purpose: it is the gap that the first row fills.
const std::vector<std::u16string> kCamera = {u"IMG_0001.JPG", u"IMG_0002.JPG", u"IMG_0004.JPG"};

// The refusals differ in their reason. "#VI_0105" does not continue "I" as "MG_" does, "#NE"
// shares nothing with A1 and A2 beyond the lost letter itself, and IMG_0003.JPG equals the live
// img_0003.jpg once case is ignored. In the P101 row the only letter of the prefix is the lost
// one, so the shared digits have to carry the match.
INSTANTIATE_TEST_SUITE_P(
    Rows, GuessLostFirstLetterTest,
    ::testing::Values(
        GuessRow{"CameraFolder", u"#MG_0003.JPG", kCamera, kCamera, u"IMG_0003.JPG"},
        GuessRow{"NumberBeyondTheOthers", u"#MG_0123.JPG", kCamera, kCamera, u"IMG_0123.JPG"},
        GuessRow{"OnePrefixLetterNeedsTheDigits",
                 u"#1010003.JPG",
                 {u"P1010001.JPG", u"P1010002.JPG"},
                 {},
                 u"P1010003.JPG"},
        GuessRow{"LowerCaseNames", u"#mg_0003.jpg", {u"img_0001.jpg", u"img_0002.jpg"}, {}, u"img_0003.jpg"},
        GuessRow{"LongNameOfOtherCaseShares",
                 u"#MG_0003.JPG",
                 {u"IMG_0001.JPG", u"Img_0002.jpg"},
                 {},
                 u"IMG_0003.JPG"},
        GuessRow{"MixedFolder", u"#MG_0002.JPG", {u"DSC_0004.JPG", u"IMG_0005.JPG", u"notes.txt"}, {}, u""},
        GuessRow{"RestDoesNotFitThePrefix", u"#VI_0105.MOV", kCamera, kCamera, u""},
        GuessRow{"WouldTakeALiveName", u"#MG_0003.JPG", kCamera, {u"IMG_0001.JPG", u"img_0003.jpg"}, u""},
        GuessRow{"OneSiblingIsNoRule", u"#MG_0003.JPG", {u"IMG_0001.JPG"}, {}, u""},
        GuessRow{"NoSiblings", u"#MG_0003.JPG", {}, {}, u""},
        GuessRow{"PrefixOfOneLetter", u"#NE.TXT", {u"A1.TXT", u"A2.TXT"}, {}, u""},
        GuessRow{"LostNameShorterThanThePrefix", u"#M", kCamera, {}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// A path that keeps its '#' is one where the letter must stay unknown; `guessed` tells whether the
// node must carry FILE_STATE_GUESSED_NAME.
struct CardRow {
  const char* name;
  const char* path;
  bool guessed;
};

void PrintTo(const CardRow& row, std::ostream* os) { *os << row.name; }

class CameraCardTest : public ::testing::TestWithParam<CardRow> {
 protected:
  static void SetUpTestSuite() {
    // The raw static pointer takes over ownership from the smart pointer, so TearDownTestSuite has
    // to delete it.
    disk_ = LoadImage("fat/camera_names_fat16.img.gz").release();
    ASSERT_NE(disk_, nullptr);
    const CFATSearchedPartitionInfo partition = MakeKnownFATPartition(FS_FAT16, 0, ScanOptions{});
    root_ = BuildTreeFromBootSector(nullptr, partition, disk_, true);
  }
  // Both pointers go back to null so that a repeated run in the same process (--gtest_repeat)
  // cannot meet the old tree if loading then fails before root_ is assigned.
  static void TearDownTestSuite() {
    DeleteTree(root_);
    delete disk_;
    root_ = nullptr;
    disk_ = nullptr;
  }
  static MemoryDev* disk_;
  static CFileNode* root_;
};

MemoryDev* CameraCardTest::disk_ = nullptr;
CFileNode* CameraCardTest::root_ = nullptr;

TEST_P(CameraCardTest, DeletedNameAndMark) {
  ASSERT_NE(root_, nullptr);
  const CardRow& row = GetParam();
  const auto nodes = NodesByPath(root_);
  auto [first, last] = nodes.equal_range(row.path);
  ASSERT_NE(first, last) << "missing from the tree";
  // Exactly one node may have the path, so a deleted file that took the name of a live one would
  // fail here.
  ASSERT_EQ(std::distance(first, last), 1);
  const uint8_t state = first->second->GetProperties()->GetState();
  EXPECT_NE(state & FILE_STATE_DELETED, 0);
  // Compared in both directions: a row with false also fails when the mark is set without need.
  EXPECT_EQ((state & FILE_STATE_GUESSED_NAME) != 0, row.guessed);
}

// 100CANON gives a clear answer except for number 7, where a live Img_0007.jpg holds the name.
// 101MIXED has both DSC and IMG names, so neither deleted file there gets a letter.
INSTANTIATE_TEST_SUITE_P(Entries, CameraCardTest,
                         ::testing::Values(CardRow{"CameraPhoto", "DCIM/100CANON/IMG_0003.JPG", true},
                                           CardRow{"SecondCameraPhoto", "DCIM/100CANON/IMG_0005.JPG", true},
                                           CardRow{"LiveNameWins", "DCIM/100CANON/#MG_0007.JPG", false},
                                           CardRow{"MixedDsc", "DCIM/101MIXED/#SC_0001.JPG", false},
                                           CardRow{"MixedImg", "DCIM/101MIXED/#MG_0002.JPG", false},
                                           CardRow{"RestDoesNotFit", "DCIM/102CANON/#VI_0105.MOV", false},
                                           CardRow{"LongNameSurvives", "TRIPS/Summer at the lake.jpg",
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraCard, NoLiveFileLosesOrSharesItsName) {
  auto disk = LoadImage("fat/camera_names_fat16.img.gz");
  ASSERT_NE(disk, nullptr);
  TreePtr root(
      BuildTreeFromBootSector(nullptr, MakeKnownFATPartition(FS_FAT16, 0, ScanOptions{}), disk.get(), true));
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  for (const char* live :
       {"DCIM/100CANON/IMG_0004.JPG", "DCIM/100CANON/Img_0007.jpg", "DCIM/101MIXED/DSC_0004.JPG"}) {
    EXPECT_EQ(nodes.count(live), 1u) << live;
  }
  // Paths are compared with their case: Img_0007.jpg is found once above, while the same name in
  // capitals must not exist, because only the deleted photo could have brought it in.
  EXPECT_EQ(nodes.count("DCIM/100CANON/IMG_0007.JPG"), 0u);
}

}  // namespace
}  // namespace velmora::test
