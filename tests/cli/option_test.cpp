// Bad option values and unusable destinations: each is named with what is allowed or what
// failed, exits with its own status, and writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct BadOptionCase {
  const char* name;
  // The arguments after the command and SOURCE; "DIR" stands for the test's empty folder.
  std::string arguments;
  int status;
  std::string message;
};

void PrintTo(const BadOptionCase& c, std::ostream* os) { *os << c.name; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

const BadOptionCase kBadOptions[] = {
    {"PartitionZero", "scan --partition 0", 2,
     "velmora: --partition: 0 is out of range; expected a whole number from 1 to 2"},
    {"PartitionNotANumber", "scan --partition abc", 2,
     "velmora: --partition: 'abc' is not a number; expected a whole number from 1 to 2"},
    {"PartitionPastTheTable", "scan --partition 3", 2,
     "velmora: --partition: 3 is out of range; expected a whole number from 1 to 2 ('velmora info --search' "
     "lists"},
    {"MaxSizeTooLarge", "scan --max-size 99999999999999999999", 2,
     "velmora: --max-size: 99999999999999999999 is out of range; expected a whole number from 1 to "
     "1099511627776"},
    {"MaxSizeZero", "scan --max-size 0", 2, "velmora: --max-size: 0 is out of range"},
    {"MaxSizeWithUnit", "scan --max-size 5MB", 2, "velmora: --max-size: '5MB' is not a number"},
    {"UnknownTypes", "scan --types jpeg,nosuch,html,abc", 2,
     "velmora: --types: unknown file type 'nosuch', 'abc'; known types: 3gp,asf,au,avi"},
    {"RecoverBadPartition", "recover --to DIR/out --partition 0", 2, "--partition: 0 is out of range"},
    {"DestinationIsAFile", "recover --to DIR/a-file", 4,
     "velmora: cannot save into DIR/a-file: it is a file, not a folder"},
    {"DestinationEmpty", "recover --to ''", 4, "velmora: --to names no folder"},
    {"DestinationTooLong", "recover --to DIR/" + std::string(250, 'd'), 4,
     "the path is longer than 245 characters"},
    {"DestinationCannotBeCreated", "recover --to /proc/velmora-cannot-be-here", 4,
     "velmora: cannot save into /proc/velmora-cannot-be-here: the folder cannot be created: "},
    {"BadNameMask", "recover --to DIR/out --name 'a/b'", 2, "--name a/b: a mask may not hold"},
};

class BadOptionTest : public ::testing::TestWithParam<BadOptionCase> {};

TEST_P(BadOptionTest, IsNamedWithItsStatusAndWritesNothing) {
  const BadOptionCase& c = GetParam();
  ImageFixture image("partitions/gpt_two.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir dir(std::string("bad-option-") + c.name);
  std::ofstream(dir.Path() / "a-file") << "mine";
  const std::string arguments = Replace(c.arguments, "DIR", dir.Path().string());
  const std::string command = arguments.substr(0, arguments.find(' '));
  const CommandResult r =
      RunVelmora(command + " " + Quote(image.Path()) + " -q" + arguments.substr(command.size()));
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(Replace(c.message, "DIR", dir.Path().string())), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(r.leftInCwd.empty());
  // Only the file the test made.
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
    EXPECT_EQ(e.path().filename(), "a-file");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

INSTANTIATE_TEST_SUITE_P(Options, BadOptionTest, ::testing::ValuesIn(kBadOptions),
                         [](const auto& info) { return std::string(info.param.name); });

// A read-only file system is named with its mount point. Needs root to mount.
TEST(DestinationTest, AReadOnlyFileSystemIsNamedWithItsMountPoint) {
  ImageFixture image("partitions/gpt_two.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir mount("read-only");
  if (std::system(("mount -t tmpfs -o ro,size=1m tmpfs " + Quote(mount.Path()) + " 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  const std::string inside = (mount.Path() / "out").string();
  const CommandResult missing = RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(inside));
  const CommandResult root = RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(mount.Path()));
  std::system(("umount " + Quote(mount.Path())).c_str());
  for (const CommandResult* r : {&missing, &root}) {
    EXPECT_EQ(r->status, 4);
    EXPECT_NE(r->err.find("it lies on a read-only file system (mounted at " + mount.Path().string() + ")"),
              std::string::npos)
        << r->err;
  }
}

std::string RunForOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pclose(pipe) != 0) return {};
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The image being rescued, attached read-write to a loop device and mounted with ntfs-3g:
// saving into that mount would write into the image itself. Refused as the scanned
// storage, before a byte is written. Needs root, loop devices and FUSE.
TEST(DestinationTest, AFolderInsideTheScannedImageMountedThroughALoopDeviceIsRefused) {
  ImageFixture image("ntfs/ntfs_files.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir mount("image-mount");
  const std::string loop = RunForOutput("losetup -f --show " + Quote(image.Path()) + " 2>/dev/null");
  if (loop.empty()) GTEST_SKIP() << "no loop device could be attached here (needs root and the loop driver)";
  if (std::system(("ntfs-3g " + Quote(loop) + " " + Quote(mount.Path()) + " 2>/dev/null").c_str()) != 0) {
    std::system(("losetup -d " + Quote(loop)).c_str());
    GTEST_SKIP() << "ntfs-3g could not mount the loop device (needs ntfs-3g and FUSE)";
  }
  // Names and sizes: ntfs-3g may refresh access times while the mount is walked.
  const std::string before = RunForOutput("find " + Quote(mount.Path()) + " -printf '%P %s\\n' | sort");
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote((mount.Path() / "saved").string()));
  const std::string after = RunForOutput("find " + Quote(mount.Path()) + " -printf '%P %s\\n' | sort");
  std::system(("umount " + Quote(mount.Path()) + " && losetup -d " + Quote(loop)).c_str());
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("it lies on the storage being scanned (" + image.Path() + ")"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--allow-same-disk"), std::string::npos) << r.err;
  // No wizard question on the command line.
  EXPECT_EQ(r.err.find("?"), std::string::npos) << r.err;
  EXPECT_EQ(before, after);
}

// The size of the first file named `name` in a JSON tree; -1 when there is none.
int64_t SizeOfNamed(const nlohmann::json& node, const std::string& name) {
  if (node.is_object()) {
    if (node.value("name", "") == name && node.contains("size")) return node["size"].get<int64_t>();
    for (const auto& [key, value] : node.items()) {
      if (const int64_t size = SizeOfNamed(value, name); size >= 0) return size;
    }
  } else if (node.is_array()) {
    for (const auto& value : node) {
      if (const int64_t size = SizeOfNamed(value, name); size >= 0) return size;
    }
  }
  return -1;
}

// A FAT file system keeps sizes in 32 bits. The source holds a 5 GiB sparse file (data at
// its ends, holes between, on a 16 MiB volume): it keeps its size, and saving it onto a FAT
// folder (an image mounted through fusefat) is refused by name before anything is written,
// also the folder `--to` would have created. Leaving it out with --name saves the rest there.
// Needs root and FUSE.
TEST(DestinationTest, AFileOf4GiBOrMoreForAFatFolderIsRefusedByName) {
  ImageFixture image("ntfs/ntfs_huge_sparse.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult scan = RunVelmora("scan " + Quote(image.Path()) + " --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(SizeOfNamed(nlohmann::json::parse(scan.out)["tree"], "disk.vhd"), int64_t{5} << 30);

  TempDir work("fat-destination");
  const fs::path fat = work.Path() / "fat.img";
  const fs::path mount = work.Path() / "mnt";
  fs::create_directory(mount);
  if (std::system(("truncate -s 16M " + Quote(fat.string()) + " && mkfs.vfat -F 16 " + Quote(fat.string()) +
                   " >/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "mkfs.vfat is missing";
  }
  if (std::system(("fusefat -o rw+ " + Quote(fat.string()) + " " + Quote(mount.string()) + " >/dev/null 2>&1")
                      .c_str()) != 0) {
    GTEST_SKIP() << "fusefat could not mount a FAT image here (needs fusefat and FUSE)";
  }
  const std::string out = (mount / "out").string();
  const CommandResult refused = RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(out));
  const std::string left = RunForOutput("find " + Quote(mount.string()) + " -mindepth 1");
  const CommandResult rest =
      RunVelmora("recover " + Quote(image.Path()) + " -q --name small.txt --to " + Quote(out));
  const bool saved = fs::exists(fs::path(out) / "1 NTFS" / "small.txt");
  std::system(("umount " + Quote(mount.string())).c_str());

  EXPECT_EQ(refused.status, 4);
  EXPECT_NE(
      refused.err.find("velmora: cannot save into " + out +
                       ": its file system (fuse.fusefat) is FAT, which holds files of at most 4 GiB - 1 "
                       "byte, and disk.vhd is 5.00 GB (5368709120 bytes)"),
      std::string::npos)
      << refused.err;
  EXPECT_EQ(left, "");
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace velmora::test
