/*
 * Checks the writer from end to end: small trees of file nodes are laid over an in-memory device,
 * RecoverVolume, RecoverFolder or RecoverFile writes them into a temporary folder, and the names,
 * bytes, modes and counters found there are compared with what the tree and the device's pattern
 * call for. Most tests share a fixture that owns the device, tree, destination, captured log and
 * job. Nodes are added first, then checked, then the save runs, because the walk passes over
 * unchecked nodes. RecoverVolume makes a folder named after the volume inside the destination,
 * while the tests that prepare taken names or links call RecoverFolder directly on a folder they
 * have filled themselves.
 */
#include "filetree/recover/recover_volume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "filetree/recover/destination.h"
#include "filetree/recover/efs_raw_stream.h"
#include "filetree/recover/file_recovery.h"
#include "filetree/recover/recover_test_support.h"
#include "storage/devices/rescue_dev.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AddFile;
using test::AddFileWithRuns;
using test::AddFolder;
using test::PropsOf;
using test::ReadWholeFile;
using test::Runs;
using Bytes = std::vector<uint8_t>;

// Not zero, so that volume sectors and device sectors differ: volume sector 10 is device sector
// 18. A read that left out the volume's start would bring bytes of another sector and fail the
// content checks.
constexpr int64_t kVolumeStart = 8;

// Every path below `root`, relative to it, folders with a trailing "/".
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    // is_directory() follows links, so a link to a folder would look like a folder without the
    // second test. The iterator does not descend into such links, and they are listed without the
    // slash.
    if (entry.is_directory() && !entry.is_symlink()) relative += "/";
    out.insert(relative);
  }
  return out;
}

// Holds a patterned device of 4096 sectors, a tree with one volume as its root, and an empty
// destination. A test adds nodes, checks them, calls Run() and then reads the results from job_,
// callback_ and the destination.
class RecoverVolumeTest : public testing::Test {
 protected:
  RecoverVolumeTest() {
    test::FillPattern(dev_.Bytes().data(), dev_.Bytes().size(), 9);
    // One sector per cluster, so the cluster numbers in the run lists are also volume sector
    // numbers.
    root_->SetVolumeLocation(kVolumeStart, 1);
  }

  // The bytes of `sectors` sectors from volume sector `sector`, cut to `size`.
  std::string Content(int64_t sector, uint64_t size) {
    const uint8_t* at = dev_.Sector(kVolumeStart + sector);
    return std::string(reinterpret_cast<const char*>(at), size);
  }

  // Adds a file with a single run that starts at `sector`, its length rounded up to whole sectors:
  // 1000 bytes take 2 and 3000 bytes take 6. The tree owns the node, and the caller still has to
  // check it.
  CFileNode* File(CFileNode* parent, const std::u16string& name, int64_t sector, int64_t size) {
    const int64_t clusters = (size + 511) / 512;
    return AddFileWithRuns(parent, name, size, Runs({{sector, clusters}}));
  }

  // Sets the job's inputs again on each call, so a test that needs another destination or no
  // callback has to fill job_ and call RecoverVolume itself. True means the save took place, not
  // that every file was saved.
  bool Run() {
    job_.callback = &callback_;
    job_.device = &dev_;
    job_.root = root_;
    job_.destination = dest_.Str();
    return RecoverVolume(&job_);
  }

  test::MemoryDev dev_{4096};
  TreePtr tree_{test::MakeRoot(u"1 FAT32", 2)};
  // Borrowed from tree_, and declared after it because members are initialised in the order of
  // declaration.
  CFileSystemNode* root_ = static_cast<CFileSystemNode*>(tree_.get());
  test::TempFolder dest_;
  // Takes over the log for the life of the fixture, so that tests can look for the lines a failed
  // file leaves.
  test::LogCapture log_;
  test::RecordingCallback callback_;
  RecoveryJob job_;
};

TEST_F(RecoverVolumeTest, WritesTheCheckedTreeIntoTheVolumeFolder) {
  File(root_, u"a.txt", 0, 1000);
  CFileNode* docs = AddFolder(root_, u"docs");
  File(docs, u"b.bin", 10, 3000);
  test::CheckAll(root_);

  ASSERT_TRUE(Run());
  const fs::path folder = dest_.Path() / "1 FAT32";
  EXPECT_EQ(job_.createdFolder, folder.string());
  EXPECT_EQ(Listing(dest_.Path()),
            (std::set<std::string>{"1 FAT32/", "1 FAT32/a.txt", "1 FAT32/docs/", "1 FAT32/docs/b.bin"}));
  EXPECT_EQ(ReadWholeFile(folder / "a.txt"), Content(0, 1000));
  EXPECT_EQ(ReadWholeFile(folder / "docs" / "b.bin"), Content(10, 3000));
  EXPECT_EQ(job_.result, RECOVER_OK);
  EXPECT_EQ(job_.filesSaved, 2u);
  EXPECT_EQ(job_.filesFailed, 0u);
  // Counts the files' own sizes, 1000 + 3000, and not the 2 + 6 whole sectors that hold them.
  EXPECT_EQ(job_.bytesWritten, 4000u);
  EXPECT_FALSE(job_.aborted);
  EXPECT_EQ(callback_.filesDone, 2);
  EXPECT_EQ(callback_.bytes, 4000u);
  EXPECT_EQ(callback_.names, (std::vector<std::u16string>{u"a.txt", u"b.bin"}));
}

// A folder that exists already is left alone and the new one takes a number, whether it was there
// before the save or was written by it. Merging the two "x" folders would mix files that the
// source kept apart.
TEST_F(RecoverVolumeTest, TakenFolderNamesGetNumbersAndAreNotMerged) {
  fs::create_directory(dest_.Path() / "1 FAT32");
  test::WriteWholeFile(dest_.Path() / "1 FAT32" / "keep", "old");
  AddFolder(root_, u"x");
  File(AddFolder(root_, u"x"), u"f", 0, 10);
  test::CheckAll(root_);

  ASSERT_TRUE(Run());
  EXPECT_EQ(job_.createdFolder, (dest_.Path() / "1 FAT32_000").string());
  EXPECT_EQ(Listing(dest_.Path()),
            (std::set<std::string>{"1 FAT32/", "1 FAT32/keep", "1 FAT32_000/", "1 FAT32_000/x/",
                                   "1 FAT32_000/x_000/", "1 FAT32_000/x_000/f"}));
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "1 FAT32" / "keep"), "old");
}

// Size decides what a missing run list means: with 0 bytes there is nothing to read and an empty
// file is right, with 100 bytes the data cannot be found. The failure is recorded for that file
// alone, and the save as a whole still returns true.
TEST_F(RecoverVolumeTest, EmptyFileWithoutExtentsIsSavedSizedFileWithoutExtentsFails) {
  AddFile(root_, u"empty.txt", 0);
  AddFile(root_, u"lost.txt", 100);
  test::CheckAll(root_);

  ASSERT_TRUE(Run());
  const fs::path folder(job_.createdFolder);
  EXPECT_TRUE(fs::is_regular_file(folder / "empty.txt"));
  EXPECT_EQ(fs::file_size(folder / "empty.txt"), 0u);
  EXPECT_FALSE(fs::exists(folder / "lost.txt")) << "a file that could not be written is not left behind";
  EXPECT_FALSE(fs::exists(folder / "lost.txt.incomplete")) << "nothing was written, so nothing is kept";
  EXPECT_EQ(job_.filesSaved, 1u);
  EXPECT_EQ(job_.filesFailed, 1u);
  // Outcomes come in walk order, so index 0 is empty.txt and index 1 is lost.txt.
  ASSERT_EQ(job_.outcomes.size(), 2u);
  EXPECT_TRUE(job_.outcomes[0].saved);
  EXPECT_FALSE(job_.outcomes[1].saved);
  EXPECT_EQ(job_.outcomes[1].path, (folder / "lost.txt").string());
  EXPECT_EQ(job_.outcomes[1].reason, "no extents hold its data");
  EXPECT_EQ(job_.outcomes[1].keptAs, "");
  EXPECT_TRUE(log_.Has("recover file fail, :lost.txt")) << log_.Text();
}

// A stop part way through a file: the cut-off file does not keep its real name; what was
// written is kept as "NAME.incomplete".
TEST_F(RecoverVolumeTest, AFileStoppedPartWayIsSetAsideAsIncomplete) {
  File(root_, u"big.bin", 0, 300 * 1024);
  test::CheckAll(root_);
  // The stop comes with the second report of written bytes. By then 128 of the 300 KiB are in the
  // file, so the part that is set aside must hold exactly that much of the start.
  callback_.stopAtAddCall = 2;

  ASSERT_TRUE(Run());
  const fs::path folder(job_.createdFolder);
  EXPECT_TRUE(job_.aborted);
  EXPECT_FALSE(fs::exists(folder / "big.bin"));
  ASSERT_EQ(job_.outcomes.size(), 1u);
  EXPECT_FALSE(job_.outcomes[0].saved);
  EXPECT_EQ(job_.outcomes[0].reason, "stopped before it was complete");
  EXPECT_EQ(job_.outcomes[0].keptAs, (folder / "big.bin.incomplete").string());
  EXPECT_EQ(ReadWholeFile(job_.outcomes[0].keptAs), Content(0, 128 * 1024));
}

// While a file is written it has only a temporary name in its folder: a save killed at that
// moment leaves no cut file under a real name. Once whole it has its name and the temporary
// one is gone.
TEST_F(RecoverVolumeTest, AFileBeingWrittenHasOnlyATemporaryName) {
  File(root_, u"big.bin", 0, 300 * 1024);
  File(root_, u"small.txt", 700, 10);
  test::CheckAll(root_);
  std::vector<std::set<std::string>> seen;
  // Takes a listing at each report of written bytes, while a file is still open. The folder's path
  // is read from job_ inside the callback because it is known only once the save has created it.
  callback_.onAddBytes = [&] { seen.push_back(Listing(job_.createdFolder)); };

  ASSERT_TRUE(Run());
  ASSERT_FALSE(seen.empty());
  for (const auto& listing : seen) {
    for (const std::string& name : listing) {
      // big.bin may show up in the listings taken while small.txt is written, and must then be
      // whole. small.txt may not show up at all, as no bytes are reported after its own.
      EXPECT_TRUE(IsPartialFileName(name) || name == "big.bin") << name;
      if (name == "big.bin") {
        EXPECT_EQ(ReadWholeFile(fs::path(job_.createdFolder) / name), Content(0, 300 * 1024));
      }
    }
  }
  EXPECT_EQ(Listing(job_.createdFolder), (std::set<std::string>{"big.bin", "small.txt"}));
  EXPECT_EQ(ReadWholeFile(fs::path(job_.createdFolder) / "small.txt"), Content(700, 10));
}

// The prefix, the part between and the ending must all fit. A name with nothing between them,
// without the leading dot, or with more after ".part" could be a user's own file or one set aside.
TEST(PartialFileNameTest, OnlyTheWritersTemporaryNamesCount) {
  EXPECT_TRUE(IsPartialFileName(".velmora-12-0.part"));
  EXPECT_FALSE(IsPartialFileName(".velmora-.part"));
  EXPECT_FALSE(IsPartialFileName("velmora-12-0.part"));
  EXPECT_FALSE(IsPartialFileName(".velmora-12-0.part.incomplete"));
}

// The number goes between the file's name and ".incomplete", so the ending still tells what the
// file is. The return value is the new path, or an empty string when the file held no bytes and
// was removed instead.
TEST(SetAsideIncompleteTest, ATakenIncompleteNameGetsANumberAndAnEmptyFileGoes) {
  test::TempFolder dest;
  const fs::path file = dest.Path() / "a.jpg";
  test::WriteWholeFile(file, "part");
  test::WriteWholeFile(dest.Path() / "a.jpg.incomplete", "older");
  EXPECT_EQ(SetAsideIncomplete(file.string()), (dest.Path() / "a.jpg_000.incomplete").string());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ReadWholeFile(dest.Path() / "a.jpg.incomplete"), "older");
  EXPECT_EQ(ReadWholeFile(dest.Path() / "a.jpg_000.incomplete"), "part");
  test::WriteWholeFile(file, "");
  EXPECT_EQ(SetAsideIncomplete(file.string()), "");
  EXPECT_FALSE(fs::exists(file));
}

// One bad sector and which of the two files it should mark. The sector counts from the volume's
// start, so 2 is device sector 10.
struct DamageCase {
  std::string name;
  int64_t badSector;  // volume sector that cannot be read
  bool firstDamaged;
  bool secondDamaged;
};

class DamagedFileTest : public testing::TestWithParam<DamageCase> {};

// Read through the rescue reader, an unreadable sector costs its 512 bytes: the file is
// saved whole with zeros there and marked damaged; files that do not touch it are not.
TEST_P(DamagedFileTest, OnlyFilesWhoseDataTouchABadSectorAreDamaged) {
  const DamageCase& c = GetParam();
  test::FaultyDev faulty(4096, kVolumeStart + c.badSector, 1);
  test::FillPattern(faulty.Bytes().data(), faulty.Bytes().size(), 5);
  // Stands between the job and the faulty device, so that a failed read turns into zeros and a
  // damage mark instead of a lost file.
  CRescueDev rescue(&faulty);
  TreePtr tree{test::MakeRoot(u"1 FAT32", 2)};
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(kVolumeStart, 1);
  // first: sectors 0-9 (4.5 sectors used: the rest of its last cluster is slack); second: 20-29.
  CFileNode* first = AddFileWithRuns(root, u"first.jpg", 4 * 512 + 100, Runs({{0, 10}}));
  CFileNode* second = AddFileWithRuns(root, u"second.jpg", 10 * 512, Runs({{20, 10}}));
  test::CheckAll(root);
  test::TempFolder dest;
  RecoveryJob job;
  job.device = &rescue;
  job.root = root;
  job.destination = dest.Str();
  ASSERT_TRUE(RecoverVolume(&job));

  EXPECT_EQ(job.filesSaved, 2u);
  EXPECT_EQ(job.filesFailed, 0u);
  EXPECT_EQ(first->damaged, c.firstDamaged);
  EXPECT_EQ(second->damaged, c.secondDamaged);
  // Damaged files are counted in addition to being saved: filesSaved stays 2 in each case.
  EXPECT_EQ(job.filesDamaged, (c.firstDamaged ? 1u : 0u) + (c.secondDamaged ? 1u : 0u));
  ASSERT_EQ(job.outcomes.size(), 2u);
  EXPECT_EQ(job.outcomes[0].damaged, c.firstDamaged);
  EXPECT_EQ(job.outcomes[1].damaged, c.secondDamaged);
  const fs::path folder(job.createdFolder);
  for (auto [name, startSector, size] :
       {std::tuple<const char*, int64_t, size_t>{"first.jpg", 0, 4 * 512 + 100},
        {"second.jpg", 20, 10 * 512}}) {
    // Starts from the bytes the memory behind the device holds, the unreadable ones included, and
    // then blanks the part that could not be read.
    std::string expected(reinterpret_cast<const char*>(faulty.Sector(kVolumeStart + startSector)), size);
    const int64_t badOffset = (c.badSector - startSector) * 512;
    if (badOffset >= 0 && badOffset < static_cast<int64_t>(size)) {
      // The zeros stop where the file does. With bad sector 4 the offset in first.jpg is 2048 of
      // 2148 bytes, so 100 bytes are blanked and not 512. With sector 7 the offset is 3584, past
      // the end, and nothing changes.
      const size_t zeros = std::min<size_t>(512, size - static_cast<size_t>(badOffset));
      expected.replace(static_cast<size_t>(badOffset), zeros, zeros, '\0');
    }
    EXPECT_EQ(ReadWholeFile(folder / name), expected) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFileTest,
                         testing::Values(DamageCase{"InsideTheFirst", 2, true, false},
                                         DamageCase{"InTheLastSectorOfTheFirst", 4, true, false},
                                         DamageCase{"InTheSlackAfterTheFirstEnds", 7, false, false},
                                         DamageCase{"InsideTheSecond", 29, false, true},
                                         DamageCase{"BetweenThem", 15, false, false}),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST_F(RecoverVolumeTest, PartlyCheckedFolderWritesOnlyCheckedChildren) {
  CFileNode* folder = AddFolder(root_, u"half");
  CFileNode* wanted = File(folder, u"wanted", 0, 10);
  File(folder, u"unwanted", 0, 10);
  File(root_, u"top", 0, 10);
  // Checking one child makes its parent partly checked. The walk must enter such a folder without
  // taking it as a sign that all its children are wanted.
  root_->ApplyCheckState(wanted, false, CHECK_FULL);
  ASSERT_EQ(PropsOf(folder)->GetCheckState(), CHECK_PARTIAL);

  ASSERT_TRUE(Run());
  EXPECT_EQ(Listing(job_.createdFolder), (std::set<std::string>{"half/", "half/wanted"}));
}

TEST_F(RecoverVolumeTest, UncheckedRootOrMissingDestinationDoesNothing) {
  File(root_, u"a", 0, 10);
  EXPECT_FALSE(Run()) << "root not checked";
  test::CheckAll(root_);
  job_.destination = (dest_.Path() / "missing").string();
  // The job is filled by hand here because Run() would put the existing destination back.
  job_.callback = nullptr;
  job_.device = &dev_;
  job_.root = root_;
  EXPECT_FALSE(RecoverVolume(&job_));
  // Neither refused save may leave a volume folder behind.
  EXPECT_TRUE(Listing(dest_.Path()).empty());
  EXPECT_FALSE(RecoverVolume(nullptr));
}

// A name as the file system recorded it and the name it must have on disk.
struct HostileName {
  std::string name;
  std::u16string recorded;
  std::string saved;
  friend void PrintTo(const HostileName& c, std::ostream* os) { *os << c.name; }
};

// RecoverVolumeTest is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HostileNameTest : public RecoverVolumeTest, public testing::WithParamInterface<HostileName> {};

TEST_P(HostileNameTest, StaysInsideTheDestination) {
  const HostileName& c = GetParam();
  File(root_, c.recorded, 0, 10);
  // The folder has the same recorded name as the file before it, so the cleaned name is taken and
  // the folder gets "_000". This shows that numbering works on the cleaned name, and that the
  // folder's children stay inside too.
  CFileNode* folder = AddFolder(root_, c.recorded);
  File(folder, u"inner", 1, 10);
  test::CheckAll(root_);

  ASSERT_TRUE(Run());
  EXPECT_EQ(Listing(dest_.Path()),
            (std::set<std::string>{"1 FAT32/", "1 FAT32/" + c.saved, "1 FAT32/" + c.saved + "_000/",
                                   "1 FAT32/" + c.saved + "_000/inner"}));
  EXPECT_EQ(job_.filesSaved, 2u);
}

// Slashes and inner NULs become "_", trailing NULs are dropped, and a lone surrogate becomes
// U+FFFD. A name that is exactly "." or ".." gets a "_" in front, while ".._.._etc_passwd" is an
// ordinary name once its slashes are gone. The names with NULs need an explicit length, or the
// string would end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(HostileName{"DotDot", u"..", "_.."}, HostileName{"Dot", u".", "_."},
                    HostileName{"Traversal", u"../../etc/passwd", ".._.._etc_passwd"},
                    HostileName{"Slash", u"a/b", "a_b"}, HostileName{"Absolute", u"/etc", "_etc"},
                    HostileName{"Nul", std::u16string(u"x\0y", 3), "x_y"},
                    HostileName{"TrailingNuls", std::u16string(u"t\0\0", 3), "t"},
                    HostileName{"LoneSurrogate", std::u16string(u"\xD800z", 2), "\xEF\xBF\xBDz"},
                    HostileName{"Empty", u"", "_unnamed"}),
    [](const testing::TestParamInfo<HostileName>& info) { return info.param.name; });

// The recorded name is 200 * 3 + 4 = 604 bytes in UTF-8. Within 240 bytes, ".jpg" leaves 236,
// which hold at most 78 whole characters, 234 bytes.
TEST(SafeNameLengthTest, LongNamesAreCutAtACharacterKeepingTheExtension) {
  const std::u16string longName = std::u16string(200, u'\u4E2D') + u".jpg";  // 3 bytes each in UTF-8
  test::TempFolder dest;
  test::MemoryDev dev(64);
  TreePtr tree(test::MakeRoot(u"1 NTFS", 3));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(0, 1);
  AddFileWithRuns(root, longName, 5, Runs({{0, 1}}));
  test::CheckAll(root);
  RecoveryJob job;
  job.device = &dev;
  job.root = root;
  job.destination = dest.Str();
  ASSERT_TRUE(RecoverVolume(&job));
  EXPECT_EQ(job.filesSaved, 1u);
  const auto listing = Listing(job.createdFolder);
  ASSERT_EQ(listing.size(), 1u);
  const std::string saved = *listing.begin();
  EXPECT_LE(saved.size(), 240u);
  EXPECT_EQ(saved.substr(saved.size() - 4), ".jpg");
  EXPECT_EQ(saved.substr(0, 3), "\xE4\xB8\xAD");
  EXPECT_EQ((saved.size() - 4) % 3, 0u) << "no character is split";
}

// Writes root_'s children straight into a folder the test has prepared, with no volume folder
// between, so that names already there collide with the tree's. It uses a context of its own, and
// job_ stays unused.
class DestinationFolderTest : public RecoverVolumeTest {
 protected:
  RecoverResult RecoverInto(const fs::path& folder) {
    RecoveryContext context;
    context.callback = &callback_;
    context.device = &dev_;
    const RecoverResult result = RecoverFolder(&context, folder.string() + "/", root_, folder.string());
    saved_ = context.filesSaved;
    failed_ = context.filesFailed;
    return result;
  }
  uint64_t saved_ = 0;
  uint64_t failed_ = 0;
};

// The number goes before the extension, or at the end when there is none. Counting starts at 000
// and goes on past taken numbers, so a.txt becomes a_001.txt here.
TEST_F(DestinationFolderTest, TakenFileNamesGetTheNextFreeNumber) {
  test::WriteWholeFile(dest_.Path() / "a.txt", "one");
  test::WriteWholeFile(dest_.Path() / "a_000.txt", "two");
  test::WriteWholeFile(dest_.Path() / "noext", "three");
  File(root_, u"a.txt", 0, 10);
  File(root_, u"noext", 1, 10);
  test::CheckAll(root_);

  ASSERT_EQ(RecoverInto(dest_.Path()), RECOVER_OK);
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "a.txt"), "one");
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "a_000.txt"), "two");
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "a_001.txt"), Content(0, 10));
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "noext"), "three");
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "noext_000"), Content(1, 10));
}

TEST_F(DestinationFolderTest, AllThousandNumbersTakenFailsTheFile) {
  test::WriteWholeFile(dest_.Path() / "n.txt", "x");
  char name[32];
  // Takes n_000.txt to n_999.txt, which is every number the writer tries.
  for (int n = 0; n < 1000; ++n) {
    std::snprintf(name, sizeof name, "n_%03d.txt", n);
    test::WriteWholeFile(dest_.Path() / name, "x");
  }
  File(root_, u"n.txt", 0, 10);
  test::CheckAll(root_);
  // A file that finds no free name is counted as failed, but the folder's result is still
  // RECOVER_OK.
  ASSERT_EQ(RecoverInto(dest_.Path()), RECOVER_OK);
  EXPECT_EQ(failed_, 1u);
  EXPECT_FALSE(fs::exists(dest_.Path() / "n_1000.txt"));
  EXPECT_TRUE(log_.Has("Error code:17")) << log_.Text();
  EXPECT_TRUE(log_.Has("recover file fail, :n.txt"));
}

TEST_F(DestinationFolderTest, ExistingSymlinksAreNeverFollowed) {
  test::TempFolder outside;
  test::WriteWholeFile(outside.Path() / "target", "precious");
  fs::create_symlink(outside.Path() / "target", dest_.Path() / "a.txt");
  // A link whose target does not exist looks like a free name to a check that follows links, and
  // creating the file through it would make "nowhere" outside the destination. The name must count
  // as taken.
  fs::create_symlink(outside.Path() / "nowhere", dest_.Path() / "dangling.txt");
  // Reusing this link as the folder "sub" would put "inner" into the outside folder, so a new
  // sub_000 is expected.
  fs::create_directory_symlink(outside.Path(), dest_.Path() / "sub");
  File(root_, u"a.txt", 0, 10);
  File(root_, u"dangling.txt", 0, 10);
  File(AddFolder(root_, u"sub"), u"inner", 1, 10);
  test::CheckAll(root_);

  ASSERT_EQ(RecoverInto(dest_.Path()), RECOVER_OK);
  EXPECT_EQ(saved_, 3u);
  EXPECT_EQ(ReadWholeFile(outside.Path() / "target"), "precious");
  EXPECT_EQ(Listing(outside.Path()), (std::set<std::string>{"target"}));
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "a_000.txt"), Content(0, 10));
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "dangling_000.txt"), Content(0, 10));
  EXPECT_EQ(ReadWholeFile(dest_.Path() / "sub_000" / "inner"), Content(1, 10));
}

// Here the caller has fixed the path, so there is no search for a free name to step around the
// link. RecoverFile itself has to refuse it.
TEST_F(DestinationFolderTest, RecoverFileNeverWritesThroughASymlink) {
  test::TempFolder outside;
  test::WriteWholeFile(outside.Path() / "target", "precious");
  fs::create_symlink(outside.Path() / "target", dest_.Path() / "link");
  CFileNode* node = File(root_, u"a", 0, 10);
  RecoveryContext context;
  context.device = &dev_;
  EXPECT_EQ(RecoverFile(&context, node, (dest_.Path() / "link").string()), RECOVER_FAILED);
  EXPECT_EQ(ReadWholeFile(outside.Path() / "target"), "precious");
}

// A walk that called itself for each level would need 100000 nested calls and could run out of
// stack. The check states are set node by node: partial on the way down, full on the one file.
TEST_F(DestinationFolderTest, DeepTreesAreWalkedWithoutRecursion) {
  CFileNode* folder = root_;
  for (int depth = 0; depth < 100000; ++depth) {
    folder = AddFolder(folder, u"d");
    PropsOf(folder)->SetCheckState(CHECK_PARTIAL);
  }
  CFileNode* deep = File(folder, u"deep.txt", 0, 10);
  PropsOf(deep)->SetCheckState(CHECK_FULL);
  RecoveryContext context;
  context.device = &dev_;
  // Without a destination folder every file goes to the root destination.
  ASSERT_EQ(RecoverFolder(&context, dest_.Str() + "/", root_, std::nullopt), RECOVER_OK);
  EXPECT_EQ(Listing(dest_.Path()), (std::set<std::string>{"deep.txt"}));
}

TEST_F(RecoverVolumeTest, ModeAndTimesFollowTheProperties) {
  CFileNode* readOnly = File(root_, u"ro", 0, 10);
  // Read-only takes away the write bits, giving 0444 instead of 0644. The hidden attribute changes
  // neither the mode nor the name.
  PropsOf(readOnly)->SetAttributes(ATTR_READONLY | ATTR_HIDDEN);
  // 2020-01-02 03:04:05.5 UTC.
  const FileTime when = 116444736000000000ULL + 15779342455000000ULL;
  PropsOf(readOnly)->SetModificationTime(when);
  PropsOf(readOnly)->SetAccessTime(when);
  File(root_, u"rw", 1, 10);
  test::CheckAll(root_);
  // Read before the save, as the lower bound for the time of "rw", which has no time of its own.
  const auto before = fs::file_time_type::clock::now();

  ASSERT_TRUE(Run());
  const fs::path folder(job_.createdFolder);
  EXPECT_EQ(fs::status(folder / "ro").permissions(), fs::perms(0444));
  EXPECT_EQ(fs::status(folder / "rw").permissions(), fs::perms(0644));
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(folder / "ro"));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(written.time_since_epoch()).count(),
            1577934245500LL);
  // File times come from the kernel's coarse clock, which may trail the clock read above by a
  // tick; a second's leeway still tells "set now" from any time a file system could store.
  EXPECT_GE(fs::last_write_time(folder / "rw"), before - std::chrono::seconds(1))
      << "no valid time: left as the system set it";
}

}  // namespace
}  // namespace velmora
