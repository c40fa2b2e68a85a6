/*
 * Exercises the decision whether recovered files may be saved to a folder: whether it lies on the
 * scanned storage, whether the path can be used, whether a file is too large for FAT and whether
 * the space suffices. The rule tests answer the questions about disks, backing files and space
 * from tables in a FakeDestinationVolume, so no real disk has to match. The order of the checks
 * matters and is tested: unusable paths come first, then the source disk, and the write probe runs
 * only once that is settled; the large file comes before the space. The tests with
 * CSystemDestinationVolume ask the running system instead, and those that need a mount of their
 * own skip when it cannot be set up.
 */
#include "app/save_destination.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/destination_error.h"
#include "app/destination_path_check.h"
#include "app/fake_destination_volume.h"
#include "app/free_space_check.h"
#include "app/large_file_check.h"
#include "app/source_disk_check.h"
#include "filetree/file_system_node.h"
#include "filetree/tree_builder.h"
#include "platform/mount_table.h"
#include "platform/scratch_tmpfs.h"
#include "platform/unique_name.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FakeDestinationVolume;

// 2^32 bytes, one more than the largest file FAT32 can hold, so a file of this size is the
// smallest that must be refused there.
constexpr int64_t k4GiB = int64_t{1} << 32;

// Disk names of the source are matched against the disks under the destination, and one in common
// is enough. An image file as the source has no disk in these tables; it is matched against the
// backing files under the destination instead. That is why /home/me on sda is not the source when
// loop3 is scanned, although loop3's file may lie on sda.
TEST(IsOnSourceDisk, Rule) {
  FakeDestinationVolume volume;
  volume.sourceDisks = {{"/dev/sdb", "sdb"}, {"/dev/sdb1", "sdb"}, {"/dev/loop3", "loop3"}};
  // A dynamic volume spans several disks. Here sda is the second member, so a match must not
  // depend on the first one alone.
  volume.memberDisks = {{"dynamic:Dg0/Volume1", {"sdc", "sda"}}};
  // A path may sit on a stack of devices, and its list then names the upper and the lower ones:
  // /mnt/lvm has dm-0 and the sdb beneath it. An empty list stands for a file system on no disk.
  volume.disksByPath = {
      {"/media/card", {"sdb"}},      {"/media/card2", {"sdb"}},        {"/home/me", {"sda"}},
      {"/mnt/lvm", {"dm-0", "sdb"}}, {"/mnt/image", {"loop3", "sda"}}, {"/tmp", {}}};
  // For nested loop mounts the list holds the whole chain, so /mnt/nested is recognised by the
  // outer image although the inner one backs it directly.
  volume.backingFilesByPath = {{"/mnt/image", {"/images/card.img"}},
                               {"/mnt/nested", {"/mnt/image/inner.img", "/images/card.img"}}};
  const struct {
    const char* name;
    const char* destination;
    const char* source;
    bool same;
  } rows[] = {
      {"a folder on the scanned disk", "/media/card", "/dev/sdb", true},
      {"another partition of a scanned partition's disk", "/media/card2", "/dev/sdb1", true},
      {"another disk", "/home/me", "/dev/sdb", false},
      {"device-mapper built on the scanned disk", "/mnt/lvm", "/dev/sdb", true},
      {"a loop device's file system, scanning the loop device", "/mnt/image", "/dev/loop3", true},
      {"the disk holding a loop device's file, scanning the loop device", "/home/me", "/dev/loop3", false},
      {"an image file source", "/media/card", "/images/card.img", false},
      {"the image file's own file system through a loop device", "/mnt/image", "/images/card.img", true},
      {"an image inside the scanned image, both loop-mounted", "/mnt/nested", "/images/card.img", true},
      {"another image's loop-mounted file system", "/mnt/image", "/images/other.img", false},
      {"a file system on no disk", "/tmp", "/dev/sdb", false},
      {"an empty destination", "", "/dev/sdb", false},
      {"a member disk of a scanned dynamic volume", "/home/me", "dynamic:Dg0/Volume1", true},
      {"a disk that holds no member of the dynamic volume", "/media/card", "dynamic:Dg0/Volume1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsOnSourceDisk(row.destination, row.source, volume), row.same);
  }
}

// A split image is read from all of its pieces: a file system that lives in any one of them,
// attached to a loop device and mounted, is inside the source.
TEST(IsOnSourceDisk, AnyPieceOfASplitImage) {
  // The pieces are real files, because this test depends on which of them exist in the folder.
  const fs::path dir = fs::temp_directory_path() / test::UniqueName("velmora-split-source");
  fs::create_directories(dir);
  for (const char* piece : {"card.001", "card.002", "card.003"}) {
    std::FILE* f = std::fopen((dir / piece).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(std::string(512, 'x').c_str(), f);
    std::fclose(f);
  }
  FakeDestinationVolume volume;
  // Only the middle piece backs the mount. Naming the first or the last piece as the source must
  // still lead to it.
  volume.backingFilesByPath = {{"/mnt/piece", {(dir / "card.002").string()}}};
  EXPECT_TRUE(IsOnSourceDisk("/mnt/piece", (dir / "card.001").string(), volume));
  EXPECT_TRUE(IsOnSourceDisk("/mnt/piece", (dir / "card.003").string(), volume));
  EXPECT_FALSE(IsOnSourceDisk("/media/card", (dir / "card.001").string(), volume));
  // From here card.001 has no sibling left, and the question that gave true above has to give
  // false: the answer follows the pieces present when it is asked.
  fs::remove(dir / "card.002");
  fs::remove(dir / "card.003");
  // Alone, the first piece is a raw image of its own.
  EXPECT_FALSE(IsOnSourceDisk("/mnt/piece", (dir / "card.001").string(), volume));
  fs::remove_all(dir);
}

TEST(CheckFreeSpace, ExactlyEnoughPasses) {
  FakeDestinationVolume volume;
  const uint64_t available = 5000;
  // 5000 bytes are available to the user, while 9096 are free when the reserved blocks are
  // counted. The last row below tells the two figures apart.
  volume.space = platform::FileSystemSpace{available, 100000, available + 4096, false};
  const struct {
    const char* name;
    uint64_t required;
    bool passes;
  } rows[] = {
      {"nothing", 0, true},
      {"less", available - 1, true},
      {"exactly", available, true},
      {"one byte more", available + 1, false},
      // The root-reserved blocks are free but not ours to fill.
      {"within the reserved blocks", available + 4096, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CheckFreeSpace(row.required, "/dest", volume), row.passes);
  }
  // Unmeasurable counts as no space at all.
  volume.space.reset();
  // Needing nothing passes even without a measurement; a single byte is already too much.
  EXPECT_TRUE(CheckFreeSpace(0, "/dest", volume));
  EXPECT_FALSE(CheckFreeSpace(1, "/dest", volume));
}

TEST(CheckFreeSpace, OnASmallTmpfs) {
  // An empty tmpfs of 1 MiB has exactly 1048576 bytes available, which makes the one-byte limit
  // testable on a real file system.
  test::ScratchTmpfs tmpfs("size=1m");
  if (!tmpfs.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
  CSystemDestinationVolume volume;
  const std::optional<platform::FileSystemSpace> space = volume.QuerySpace(tmpfs.path());
  ASSERT_TRUE(space.has_value());
  ASSERT_EQ(space->availableBytes, 1024u * 1024u);
  EXPECT_TRUE(CheckFreeSpace(space->availableBytes, tmpfs.path(), volume));
  EXPECT_FALSE(CheckFreeSpace(space->availableBytes + 1, tmpfs.path(), volume));
  EXPECT_EQ(volume.FileSystemName(tmpfs.path()), "tmpfs");
  // A tmpfs lives in memory, so no disk holds it and it can never count as the source disk.
  EXPECT_TRUE(volume.DisksHoldingPath(tmpfs.path()).empty());
}

// Root > "1 FAT32" > big (4 GiB) and small (1000 bytes), counted as the browser counts them.
class SaveDestination : public testing::Test {
 protected:
  // The starting state passes every check with nothing to spare: the source is on sdb and the
  // folder on sda, exFAT takes the large file, and the space equals the 4 GiB + 1000 bytes
  // checked. Each test then spoils the answers it is about.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / test::UniqueName("velmora-save");
    fs::create_directories(dir_);
    root_ = test::MakeRoot(u"Root", FILE_TREE_UNKNOWN_FILE_SYSTEM);
    // The tree is owned here; root_ and big_ are plain pointers into it and are valid only as long
    // as tree_ is.
    tree_.reset(root_);
    auto* fat = test::MakeRoot(u"1 FAT32", 2);
    root_->AppendChild(fat);
    big_ = test::AddFile(fat, u"big.mov", k4GiB);
    test::AddFile(fat, u"small.jpg", 1000);
    // The nodes were put together by hand, so the counters are brought up to date before a check
    // state is applied; the required bytes are read from the root's counters.
    root_->RecountCheckCounters();
    fat->RecountCheckCounters();
    ASSERT_TRUE(root_->ApplyCheckState(fat, false, CHECK_FULL));

    volume_.sourceDisks = {{"/dev/sdb", "sdb"}};
    volume_.disksByPath = {{dir_.string(), {"sda"}}};
    volume_.fileSystemName = "exfat";
    volume_.space = platform::FileSystemSpace{k4GiB + 1000, k4GiB * 4, k4GiB + 1000, false};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The folder is real, since the path check looks at the actual file system, while everything
  // about disks, file system name and space comes from volume_.
  DestinationVerdict Check(bool allowSameDisk = false) {
    return CheckSaveDestination(dir_.string(), "/dev/sdb", root_, allowSameDisk, volume_);
  }

  fs::path dir_;
  TreePtr tree_;
  CFileSystemNode* root_ = nullptr;
  CFileNode* big_ = nullptr;
  FakeDestinationVolume volume_;
};

TEST_F(SaveDestination, RequiredBytesComeFromTheRootCounters) {
  EXPECT_EQ(CheckedBytesBelow(root_), static_cast<uint64_t>(k4GiB + 1000));
  // Without a tree nothing is checked, so nothing is required.
  EXPECT_EQ(CheckedBytesBelow(nullptr), 0u);
  const DestinationVerdict verdict = Check();
  EXPECT_TRUE(verdict.ok) << verdict.message;
  EXPECT_EQ(verdict.problem, DestinationProblem::None);
  EXPECT_EQ(verdict.message, "");
  EXPECT_EQ(verdict.requiredBytes, static_cast<uint64_t>(k4GiB + 1000));
}

TEST_F(SaveDestination, EachCheckWithItsMessageInOrder) {
  const std::string sameDisk =
      "The destination path you have selected is on the source partition/disk. We strongly suggest you use "
      "another drive.\n Do you want to continue?";
  const std::string fat =
      "The file system of the destination volume is FAT, \n FAT format can't support single file larger than "
      "4GB, \nPlease save on the NTFS volume or other volumes that support single file larger than 4GB.";
  const std::string space = "The free space is not enough, please select other drives!";
  // One byte less than the checked files need. Combined with "vfat" or the same disk it gives rows
  // with several problems at once, which show which one is reported.
  const platform::FileSystemSpace shortBy1{k4GiB + 999, k4GiB * 4, k4GiB + 999, false};

  const struct {
    const char* name;
    bool sameDiskDestination;
    bool allowSameDisk;
    const char* fileSystem;
    platform::FileSystemSpace space;
    DestinationProblem problem;
    std::string message;
  } rows[] = {
      {"all pass", false, false, "exfat", {k4GiB + 1000, 0, 0, false}, DestinationProblem::None, ""},
      {"same disk",
       true,
       false,
       "exfat",
       {k4GiB + 1000, 0, 0, false},
       DestinationProblem::SameDisk,
       sameDisk},
      {"same disk allowed", true, true, "exfat", {k4GiB + 1000, 0, 0, false}, DestinationProblem::None, ""},
      {"same disk before FAT and space", true, false, "vfat", shortBy1, DestinationProblem::SameDisk,
       sameDisk},
      {"4 GiB on FAT32",
       false,
       false,
       "vfat",
       {k4GiB + 1000, 0, 0, false},
       DestinationProblem::LargeFile,
       fat},
      {"FAT before space", false, false, "vfat", shortBy1, DestinationProblem::LargeFile, fat},
      {"space short by one byte", false, false, "exfat", shortBy1, DestinationProblem::FreeSpace, space},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row sets the disk, the file system name and the space, so nothing is left over from the
    // row before.
    volume_.disksByPath[dir_.string()] =
        row.sameDiskDestination ? std::vector<std::string>{"sdb"} : std::vector<std::string>{"sda"};
    volume_.fileSystemName = row.fileSystem;
    volume_.space = row.space;
    const DestinationVerdict verdict = Check(row.allowSameDisk);
    EXPECT_EQ(verdict.ok, row.problem == DestinationProblem::None);
    EXPECT_EQ(verdict.problem, row.problem);
    EXPECT_EQ(verdict.message, row.message);
    // The code belongs to path problems; for the other problems and for success it stays 0.
    EXPECT_EQ(verdict.code, 0);
  }
}

TEST_F(SaveDestination, PathProblemsComeFirstWithTheirCode) {
  // The same disk and FAT would both be refused as well, so a path problem reported below has
  // really been found first.
  volume_.disksByPath[dir_.string()] = {"sdb"};
  volume_.fileSystemName = "vfat";
  // The long path has 246 characters and does not exist either, so its row also shows that the
  // length is judged before the existence.
  const struct {
    const char* name;
    std::string path;
    int32_t code;
    const char* message;
  } rows[] = {
      {"empty", "", DEST_NO_FOLDER, "Please select a folder to recover!"},
      {"too long", "/" + std::string(245, 'x'), DEST_PATH_TOO_LONG, "Path is too long!"},
      {"missing", (dir_ / "missing").string(), DEST_INVALID_PATH, "Invalid path!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DestinationVerdict verdict = CheckSaveDestination(row.path, "/dev/sdb", root_, false, volume_);
    EXPECT_FALSE(verdict.ok);
    EXPECT_EQ(verdict.problem, DestinationProblem::Path);
    EXPECT_EQ(verdict.code, row.code);
    EXPECT_EQ(verdict.message, row.message);
  }
  // A bad path ends the check before the volume is asked for its space or its file system name.
  EXPECT_EQ(volume_.spaceQueries, 0);
  EXPECT_EQ(volume_.nameQueries, 0);
}

// The probe file is a write: it must not reach the scanned disk before the user agreed.
// A folder taking the probe's name makes the probe fail, so a probe run first would show.
TEST_F(SaveDestination, NothingIsWrittenBeforeTheSourceDiskQuestion) {
  fs::create_directories(dir_ / WRITE_PROBE_NAME);
  volume_.disksByPath[dir_.string()] = {"sdb"};
  EXPECT_EQ(Check().problem, DestinationProblem::SameDisk);
  // With the same disk allowed the check goes on to the probe, which now fails. Path problems thus
  // occur on both sides of the disk question: a missing folder before it, an unwritable one after
  // it.
  const DestinationVerdict allowed = Check(true);
  EXPECT_EQ(allowed.problem, DestinationProblem::Path);
  EXPECT_EQ(allowed.code, DEST_NOT_WRITABLE);
  EXPECT_EQ(allowed.message, "The drive is not writable!");
}

TEST_F(SaveDestination, UncheckingTheLargeFilePassesOnFat) {
  volume_.fileSystemName = "vfat";
  EXPECT_EQ(Check().problem, DestinationProblem::LargeFile);
  // The file stays in the tree but is no longer checked. Neither the FAT limit nor the required
  // bytes may count it, which leaves the 1000 bytes of small.jpg.
  ASSERT_TRUE(root_->ApplyCheckState(big_, false, CHECK_NONE));
  const DestinationVerdict verdict = Check();
  EXPECT_TRUE(verdict.ok) << verdict.message;
  EXPECT_EQ(verdict.requiredBytes, 1000u);
}

// The destination window asks about the scanned storage instead of refusing: the answer
// decides, and the question is asked only when the folder is on it.
TEST_F(SaveDestination, TheSameDiskQuestionIsAskedOnceAndDecides) {
  const struct {
    const char* name;
    bool onSource;
    bool answer;
    int asked;
    DestinationProblem problem;
  } rows[] = {
      {"elsewhere: not asked", false, false, 0, DestinationProblem::None},
      {"on the source, No", true, false, 1, DestinationProblem::SameDisk},
      {"on the source, Yes", true, true, 1, DestinationProblem::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    volume_.disksByPath[dir_.string()] = {row.onSource ? "sdb" : "sda"};
    int asked = 0;
    const DestinationVerdict verdict =
        CheckSaveDestinationAsking(dir_.string(), "/dev/sdb", root_, volume_, [&] {
          // Counting the calls shows that the question is not asked for a folder elsewhere and not
          // repeated for one on the source.
          ++asked;
          return row.answer;
        });
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(verdict.problem, row.problem);
    // A "No" was its own message.
    EXPECT_EQ(verdict.message, "");
    // Also holds after "Yes", when the write probe has run: it leaves no file behind.
    EXPECT_TRUE(fs::is_empty(dir_));
  }
  // After "Yes" the later checks still decide.
  volume_.fileSystemName = "vfat";
  EXPECT_EQ(
      CheckSaveDestinationAsking(dir_.string(), "/dev/sdb", root_, volume_, [] { return true; }).problem,
      DestinationProblem::LargeFile);
}

// "Recover file" checks the one file, checked or not, against the folder of the chosen name.
TEST_F(SaveDestination, OneFileIsCheckedByItsOwnSize) {
  // With the file unchecked the root's counters stand at 1000 bytes, so the results below can only
  // come from the size of the file itself.
  ASSERT_TRUE(root_->ApplyCheckState(big_, false, CHECK_NONE));
  // The name of the file to be written, which does not exist yet; only its folder has to.
  const std::string file = (dir_ / "big.mov").string();
  const auto always = [] { return true; };
  const struct {
    const char* name;
    const char* fileSystem;
    uint64_t available;
    DestinationProblem problem;
  } rows[] = {
      {"4 GiB to exFAT", "exfat", k4GiB, DestinationProblem::None},
      {"4 GiB to FAT32", "vfat", k4GiB, DestinationProblem::LargeFile},
      {"one byte short", "exfat", k4GiB - 1, DestinationProblem::FreeSpace},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    volume_.fileSystemName = row.fileSystem;
    volume_.space = platform::FileSystemSpace{row.available, k4GiB * 4, row.available, false};
    const DestinationVerdict verdict = CheckSingleFileDestination(file, "/dev/sdb", big_, volume_, always);
    EXPECT_EQ(verdict.problem, row.problem) << verdict.message;
  }
  EXPECT_EQ(
      CheckSingleFileDestination((dir_ / "missing" / "big.mov").string(), "/dev/sdb", big_, volume_, always)
          .code,
      DEST_INVALID_PATH);
  // The volume still has the last row's answers, one byte short of space, so this also shows the
  // disk question coming before the space check.
  volume_.disksByPath[dir_.string()] = {"sdb"};
  EXPECT_EQ(CheckSingleFileDestination(file, "/dev/sdb", big_, volume_, [] { return false; }).problem,
            DestinationProblem::SameDisk);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The running system: the file system that holds a temporary folder, and an image
// attached to a loop device and mounted.
std::string RunForOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // A command that fails gives an empty string even if it printed something, so callers need to
    // test only for empty. The output has been read to its end before the pipe is closed.
    if (pclose(pipe) != 0) return {};
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Line ends and spaces at the end are gone, so a device name printed by losetup can be put
  // straight into the next command.
  return out;
}

bool KernelMounts(const std::string& type) {
  // grep exits with an error when no line matches, which RunForOutput turns into an empty string.
  // The list names the file systems registered at the moment, so one whose module is not loaded
  // counts as absent.
  return !RunForOutput("grep -w " + type + " /proc/filesystems").empty();
}

// Sets up the image, the loop device and the mount one after another, and each step needs the one
// before. A step that fails leaves its reason in skip_ and ends the set-up; loop_ and mounted_
// tell TearDown how far it came.
class LoopMountedImage : public testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / test::UniqueName("velmora-loop");
    fs::create_directories(base_ / "mnt");
    image_ = (base_ / "card.img").string();
    // FAT where the kernel can mount it, else ext2: what matters is the loop device.
    fileSystem_ = KernelMounts("vfat") ? "vfat" : "ext2";
    const std::string mkfs = fileSystem_ == "vfat" ? "mkfs.vfat " : "mkfs.ext2 -q -F ";
    if (std::system(("truncate -s 8M " + image_ + " && " + mkfs + image_ + " >/dev/null 2>&1").c_str()) !=
        0) {
      skip_ = "mkfs." + fileSystem_ + " is needed to make the image";
      return;
    }
    // losetup picks the first free device and prints its name, which is the only way to learn
    // which one it was.
    loop_ = RunForOutput("losetup -f --show " + image_ + " 2>/dev/null");
    if (loop_.empty()) {
      skip_ = "attaching a loop device needs root and /dev/loop-control";
      return;
    }
    mounted_ = std::system(("mount " + loop_ + " " + (base_ / "mnt").string() + " 2>/dev/null").c_str()) == 0;
    if (!mounted_) skip_ = "mounting the loop device failed";
  }
  void TearDown() override {
    // Undone in reverse order: unmounting first releases the loop device, and keeps remove_all
    // from descending into the mounted file system.
    if (mounted_) std::system(("umount " + (base_ / "mnt").string()).c_str());
    if (!loop_.empty()) std::system(("losetup -d " + loop_).c_str());
    fs::remove_all(base_);
  }
  fs::path base_;
  std::string image_;
  std::string loop_;
  bool mounted_ = false;
  std::string fileSystem_;
  std::string skip_;
};

TEST_F(LoopMountedImage, SameDiskThroughTheLoopDevice) {
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  CSystemDestinationVolume volume;
  const std::string mnt = (base_ / "mnt").string();
  EXPECT_TRUE(IsOnSourceDisk(mnt, loop_, volume));
  // Beside the image file: not the loop device's storage.
  EXPECT_FALSE(IsOnSourceDisk(base_.string(), loop_, volume));
  // The image file itself as the source: its own file system, mounted, is inside it.
  EXPECT_TRUE(IsOnSourceDisk(mnt, image_, volume));
  EXPECT_FALSE(IsOnSourceDisk(base_.string(), image_, volume));
  EXPECT_EQ(volume.FileSystemName(mnt), fileSystem_);
  EXPECT_EQ(GetFileSystemCode(volume.FileSystemName(mnt)), fileSystem_ == "vfat" ? 2 : 7);

  // Nothing is checked in this tree, so neither size nor space can be a problem and the verdict
  // depends on the source disk.
  TreePtr root(test::MakeRoot(u"Root", FILE_TREE_UNKNOWN_FILE_SYSTEM));
  const DestinationVerdict refused = CheckSaveDestination(mnt, loop_, root.get(), false);
  EXPECT_EQ(refused.problem, DestinationProblem::SameDisk);
  EXPECT_TRUE(CheckSaveDestination(mnt, loop_, root.get(), true).ok);
  EXPECT_TRUE(CheckSaveDestination(base_.string(), loop_, root.get(), false).ok);
  // A folder still to be created is answered for where it would be created.
  EXPECT_TRUE(IsOnSourceDisk(mnt + "/not/yet", loop_, volume));
  EXPECT_FALSE(IsOnSourceDisk((base_ / "not" / "yet").string(), loop_, volume));
}

// A whole-disk image attached as the source, and one of its partitions attached on its own
// through an offset loop device (losetup -o) and mounted as the destination: both loop
// devices read the same file, so saving there would write into the scanned disk. Needs
// root, loop devices, sfdisk and mkfs.ext2.
TEST(OffsetLoopDevice, APartitionOfTheSourceThroughAnOffsetLoopDeviceIsTheSameDisk) {
  const fs::path base = fs::temp_directory_path() / test::UniqueName("velmora-offset-loop");
  fs::create_directories(base / "mnt");
  const std::string image = (base / "disk.img").string();
  // In sectors of 512 bytes the first partition covers 2048 to 18431, 8 MiB, and the second starts
  // right behind it at 18432. The image has 49152 sectors, which leaves room for both.
  ASSERT_EQ(std::system(("truncate -s 24M " + image +
                         " && printf 'label: dos\\nstart=2048, size=16384, type=83\\n" +
                         "start=18432, type=83\\n' | sfdisk -q " + image + " >/dev/null 2>&1")
                            .c_str()),
            0)
      << "sfdisk is needed";
  std::vector<std::string> loops;
  // Skips and failed assertions return from the middle of the test, so the clean-up sits in a
  // destructor. It sees the loop devices attached so far through the pointer; loops is declared
  // first and therefore outlives it.
  struct Cleanup {
    fs::path base;
    std::vector<std::string>* loops;
    bool mounted = false;
    ~Cleanup() {
      if (mounted) std::system(("umount " + (base / "mnt").string()).c_str());
      for (const std::string& loop : *loops) std::system(("losetup -d " + loop).c_str());
      fs::remove_all(base);
    }
  } cleanup{base, &loops};
  const std::string whole = RunForOutput("losetup -f --show " + image + " 2>/dev/null");
  if (whole.empty()) GTEST_SKIP() << "attaching a loop device needs root and /dev/loop-control";
  loops.push_back(whole);
  // Offset and limit are bytes: 2048 * 512 = 1048576 and 16384 * 512 = 8388608. The limit keeps
  // the file system made on this device from reaching into the second partition.
  const std::string first =
      RunForOutput("losetup -f --show -o " + std::to_string(2048 * 512) + " --sizelimit " +
                   std::to_string(16384 * 512) + " " + image + " 2>/dev/null");
  ASSERT_FALSE(first.empty());
  loops.push_back(first);
  // No limit is needed here, as the last partition may run to the end of the image.
  const std::string second =
      RunForOutput("losetup -f --show -o " + std::to_string(18432 * 512) + " " + image + " 2>/dev/null");
  ASSERT_FALSE(second.empty());
  loops.push_back(second);
  ASSERT_EQ(std::system(("mkfs.ext2 -q -F " + first + " >/dev/null 2>&1").c_str()), 0);
  // Stored in cleanup before it is asserted, so the destructor unmounts exactly when the mount
  // succeeded.
  cleanup.mounted =
      std::system(("mount " + first + " " + (base / "mnt").string() + " 2>/dev/null").c_str()) == 0;
  ASSERT_TRUE(cleanup.mounted) << "mounting ext2 from " << first;

  CSystemDestinationVolume volume;
  const std::string mnt = (base / "mnt").string();
  // The whole disk and its other partition, each as the source.
  EXPECT_TRUE(IsOnSourceDisk(mnt, whole, volume));
  EXPECT_TRUE(IsOnSourceDisk(mnt + "/not/yet", whole, volume));
  // The second partition shares no sectors with the mounted one and has a loop device of its own;
  // the image file behind both is what makes them the same storage.
  EXPECT_TRUE(IsOnSourceDisk(mnt, second, volume));
  EXPECT_TRUE(IsOnSourceDisk(mnt, first, volume));
  // Beside the image: not inside it.
  EXPECT_FALSE(IsOnSourceDisk(base.string(), whole, volume));
  TreePtr root(test::MakeRoot(u"Root", FILE_TREE_UNKNOWN_FILE_SYSTEM));
  EXPECT_EQ(CheckSaveDestination(mnt, whole, root.get(), false).problem, DestinationProblem::SameDisk);
  EXPECT_TRUE(CheckSaveDestination(mnt, whole, root.get(), true).ok);
}

TEST(SystemDestination, AFolderOnTheRootDeviceIsOnThatDisk) {
  const std::string dir = fs::temp_directory_path().string();
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  // The path is made canonical because the mount table holds resolved paths; a temporary folder
  // reached through a symbolic link would otherwise be matched to the wrong mount.
  const platform::MountEntry* mount = platform::FindMountHolding(mounts, fs::canonical(dir).string());
  ASSERT_NE(mount, nullptr);
  CSystemDestinationVolume volume;
  // Containers and tmpfs have mount sources that are no block device. There is no disk to compare
  // then, and the test is skipped.
  if (volume.DiskOfSource(mount->source).empty()) {
    GTEST_SKIP() << dir << " is on " << mount->source << ", not a block device sysfs knows";
  }
  EXPECT_TRUE(IsOnSourceDisk(dir, mount->source, volume));
  // /dev/null is a character device and holds no file system, so no folder can be on it.
  EXPECT_FALSE(IsOnSourceDisk(dir, "/dev/null", volume));
  EXPECT_EQ(volume.FileSystemName(dir), mount->fsType);
}

}  // namespace
}  // namespace velmora
