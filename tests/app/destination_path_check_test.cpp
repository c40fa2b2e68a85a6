/*
 * Runs CheckDestinationPath on real folders, files and mounts and compares the code it returns,
 * then checks the text and warning flag that go with each code. The fixture gives every test its
 * own scratch folder and removes it afterwards. The table builds its inputs there row by row,
 * while two further tests look at what the check's write probe does to the folder's contents.
 */
#include "app/destination_path_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/destination_error.h"
#include "platform/scratch_tmpfs.h"
#include "platform/unique_name.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class DestinationFolder : public testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / test::UniqueName("velmora-dest");
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

 public:
  // A folder whose whole path has exactly `length` characters.
  std::string FolderOfLength(size_t length) {
    std::string path = base_.string();
    while (path.size() < length) {
      // Each part gets at most 200 characters, below the usual 255-byte limit for one name. From a
      // 40-character base to 245: room is 204, so a slash and 200 are added (241), then room is 3
      // and "/ddd" reaches 245.
      const size_t room = length - path.size() - 1;
      path += "/" + std::string(std::min<size_t>(room == 0 ? 1 : room, 200), 'd');
      // One character short of the goal, room is 0 and "/d" overshoots by one; the cut leaves a
      // path of the exact length that ends in a slash.
      if (path.size() > length) path.resize(length);
    }
    fs::create_directories(path);
    return path;
  }

 protected:
  fs::path base_;
};

// The path comes from a callback, so a row's files appear only when its turn comes. The callbacks
// go through a DestinationFolder reference, which is why FolderOfLength has to be public.
struct PathRow {
  const char* name;
  std::function<std::string(DestinationFolder&, const fs::path&)> make;
  DestinationError expected;
};

TEST_F(DestinationFolder, PathTable) {
  const PathRow rows[] = {
      {"empty", [](DestinationFolder&, const fs::path&) { return std::string(); }, DEST_NO_FOLDER},
      {"246 characters",
       [](DestinationFolder&, const fs::path& base) {
         // With a 40-character base: 40 + 1 + 205 = 246. The folder is not created, so the length
         // must take precedence over the missing folder.
         return base.string() + "/" + std::string(300, 'x').substr(0, 245 - base.string().size());
       },
       DEST_PATH_TOO_LONG},
      {"245 characters, existing",
       [](DestinationFolder& self, const fs::path&) { return self.FolderOfLength(MAX_DESTINATION_PATH); },
       DEST_OK},
      // 245 two-byte characters are 490 bytes but not too long; the folder is missing.
      {"245 characters of two bytes",
       [](DestinationFolder&, const fs::path&) {
         std::string path = "/";
         // The slash and 244 characters make 245 characters in 489 bytes, so a limit counted in
         // bytes would give DEST_PATH_TOO_LONG.
         for (int i = 0; i < 244; ++i) path += "\xC3\xA9";
         return path;
       },
       DEST_INVALID_PATH},
      {"missing folder", [](DestinationFolder&, const fs::path& base) { return (base / "missing").string(); },
       DEST_INVALID_PATH},
      {"below a missing folder",
       [](DestinationFolder&, const fs::path& base) { return (base / "missing" / "deeper").string(); },
       DEST_INVALID_PATH},
      {"a file",
       [](DestinationFolder&, const fs::path& base) {
         std::ofstream(base / "file.txt") << "x";
         return (base / "file.txt").string();
       },
       DEST_INVALID_PATH},
      {"below a file",
       [](DestinationFolder&, const fs::path& base) {
         std::ofstream(base / "plain") << "x";
         return (base / "plain" / "sub").string();
       },
       DEST_INVALID_PATH},
      {"writable folder", [](DestinationFolder&, const fs::path& base) { return base.string(); }, DEST_OK},
      {"writable folder with a trailing slash",
       [](DestinationFolder&, const fs::path& base) { return base.string() + "/"; }, DEST_OK},
      {"a dot folder",
       [](DestinationFolder&, const fs::path& base) {
         fs::create_directories(base / ".hidden");
         return (base / ".hidden").string();
       },
       DEST_OK},
      {"the probe name taken by a folder",
       [](DestinationFolder&, const fs::path& base) {
         // A folder holds the name, so no probe file can be created. It sits in a subfolder
         // because all rows share base_, which must stay writable for the others.
         fs::create_directories(base / "taken" / WRITE_PROBE_NAME);
         return (base / "taken").string();
       },
       DEST_NOT_WRITABLE},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = row.make(*this, base_);
    if (std::string(row.name) == "246 characters") {
      ASSERT_EQ(path.size(), 246u);
    }
    EXPECT_EQ(CheckDestinationPath(path), row.expected) << path;
  }
}

TEST_F(DestinationFolder, TheProbeLeavesNothingBehind) {
  // Asserted first: an empty folder proves nothing if the check gave up before probing.
  ASSERT_EQ(CheckDestinationPath(base_.string()), DEST_OK);
  EXPECT_TRUE(fs::is_empty(base_));
}

// A probe left by a crash (our name, empty) is cleared; a file of that name with data in
// it is not ours and stays.
TEST_F(DestinationFolder, LeftoverProbe) {
  std::ofstream(base_ / WRITE_PROBE_NAME).flush();
  EXPECT_EQ(CheckDestinationPath(base_.string()), DEST_OK);
  EXPECT_FALSE(fs::exists(base_ / WRITE_PROBE_NAME));

  std::ofstream(base_ / WRITE_PROBE_NAME) << "someone's data";
  EXPECT_EQ(CheckDestinationPath(base_.string()), DEST_NOT_WRITABLE);
  // The text written above has 14 bytes, so a truncated file would show here.
  EXPECT_EQ(fs::file_size(base_ / WRITE_PROBE_NAME), 14u);
}

TEST(DestinationReadOnlyMount, IsNotWritable) {
  test::ScratchTmpfs readOnly("size=64k,ro");
  if (!readOnly.ok()) GTEST_SKIP() << "mounting a read-only tmpfs needs root";
  EXPECT_EQ(CheckDestinationPath(readOnly.path()), DEST_NOT_WRITABLE);
  // The same file system without "ro" shows that the refusal came from the read-only mount, not
  // from tmpfs.
  test::ScratchTmpfs writable("size=64k");
  ASSERT_TRUE(writable.ok());
  EXPECT_EQ(CheckDestinationPath(writable.path()), DEST_OK);
}

TEST(DestinationErrorText, EveryCode) {
  const struct {
    // A plain integer lets the table pass values such as 144 and -1, which get the same text and
    // flag as 13.
    int32_t code;
    const char* text;
    bool warning;
  } rows[] = {
      {0, "", false},
      {1, "No disk in the drive!", false},
      {2, "The specified drive does not exist!", false},
      {3, "The drive is not formatted!", false},
      {4, "Invalid path!", true},
      {5, "The drive is RAM disk!", false},
      {6, "The drive is not ready!", false},
      {7, "The drive is not writable!", false},
      {8, "Invalid path!", true},
      {9, "Invalid parameter!", true},
      {10, "Invalid symbol!", true},
      {11, "Path is too long!", false},
      {12, "Please select a folder to recover!", false},
      {13, "Unknown error!", true},
      {144, "Unknown error!", true},
      {-1, "Unknown error!", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(DestinationErrorText(row.code), row.text);
    EXPECT_EQ(DestinationErrorIsWarning(row.code), row.warning);
  }
}

}  // namespace
}  // namespace velmora
