// The quick lost-partition search from the command line, on the disks that
// tools/make_lost_partition_images.sh made: `info --search` lists every volume at its real
// start with type, size and label; TestDisk's quick analysis finds nothing that Velmora
// misses; `recover` brings the files of a card whose MBR (and boot sector) were zeroed back
// with their names, folders and exact content, without any extra flag.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct Volume {
  int64_t start = 0;
  int64_t sectors = 0;
  std::string fileSystem;
  std::string label;
  bool operator==(const Volume&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Volume& v) {
  return os << v.fileSystem << " at " << v.start << " (" << v.sectors << " sectors, '" << v.label << "')";
}

// The rows of tests/data/lostpart/volumes.tsv for one image.
std::vector<Volume> ManifestRows(const std::string& image) {
  std::ifstream in(TestDataPath("lostpart/volumes.tsv"));
  std::vector<Volume> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, start, sectors;
    Volume v;
    std::getline(fields, name, '\t');
    std::getline(fields, start, '\t');
    std::getline(fields, sectors, '\t');
    std::getline(fields, v.fileSystem, '\t');
    std::getline(fields, v.label, '\t');
    if (name != image) continue;
    v.start = std::stoll(start);
    v.sectors = std::stoll(sectors);
    rows.push_back(v);
  }
  return rows;
}

// The volumes that `velmora info IMAGE --search --json` lists as found by the search.
std::vector<Volume> FoundBySearch(const std::string& path, std::string* error) {
  const CommandResult r = RunVelmora("info " + Quote(path) + " --search --json -q");
  if (r.status != 0) {
    *error = "velmora info --search exited with " + std::to_string(r.status) + ": " + r.err;
    return {};
  }
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  if (json.is_discarded() || !json.contains("search") || !json["search"].value("complete", false)) {
    *error = "not the JSON of a complete search: " + r.out;
    return {};
  }
  std::vector<Volume> found;
  for (const auto& p : json["search"]["volumes"]) {
    found.push_back({p["start"].get<int64_t>(), p["sectors"].get<int64_t>(),
                     p["fileSystem"].get<std::string>(), p["label"].get<std::string>()});
  }
  return found;
}

const char* const kDisks[] = {"aligned_mbr",
                              "aligned_gpt",
                              "cylinder_mbr",
                              "aligned_mbr_zeroed",
                              "cylinder_mbr_zeroed",
                              "aligned_gpt_zeroed",
                              "aligned_mbr_first_zeroed"};

class InfoSearchTest : public ::testing::TestWithParam<const char*> {};

TEST_P(InfoSearchTest, ListsEveryVolumeAtItsRealStartWithTypeSizeAndLabel) {
  const std::string image = GetParam();
  ImageFixture fixture("lostpart/" + image + ".img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  const auto expected = ManifestRows(image);
  ASSERT_FALSE(expected.empty()) << "no rows for " << image << " in volumes.tsv";
  std::string error;
  const auto found = FoundBySearch(fixture.Path(), &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Disks, InfoSearchTest, ::testing::ValuesIn(kDisks),
                         [](const auto& info) { return std::string(info.param); });

TEST(InfoSearchTest, TextMarksTheFoundVolumesAndPartitionNumbersThemAfterTheListedOnes) {
  ImageFixture fixture("lostpart/aligned_mbr_zeroed.img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  const CommandResult info = RunVelmora("info " + Quote(fixture.Path()) + " --search -q");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("ALIGNNTFS"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("found"), std::string::npos) << info.out;
  // Without --search the zeroed disk lists nothing.
  const CommandResult plain = RunVelmora("info " + Quote(fixture.Path()) + " -q");
  EXPECT_NE(plain.out.find("no partitions found"), std::string::npos) << plain.out;
  // The second found volume (NTFS) is partition 2: scanning it lists the NTFS root.
  const CommandResult scan =
      RunVelmora("scan " + Quote(fixture.Path()) + " --partition 2 --no-raw -q --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto json = nlohmann::json::parse(scan.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << scan.out;
  EXPECT_EQ(json["sectors"].get<int64_t>(), 16384);
  const CommandResult missing = RunVelmora("scan " + Quote(fixture.Path()) + " --partition 4 -q");
  EXPECT_EQ(missing.status, 2);
}

// TestDisk's quick analysis, run without its menus: `testdisk /log /cmd IMAGE analyze` writes
// what it finds into testdisk.log in the working folder, each volume as its type, CHS start,
// CHS end and size in sectors, with the geometry it assumed on the "Disk ... - CHS C H S" line.
std::vector<Volume> TestDiskFinds(const std::string& image, std::string* error) {
  TempDir dir("testdisk-" + fs::path(image).stem().string());
  const std::string command = "cd " + Quote(dir.Path()) + " && testdisk /log /cmd " + Quote(image) +
                              " analyze >/dev/null 2>&1 </dev/null";
  if (std::system(command.c_str()) != 0) {
    *error = "testdisk failed (is the testdisk package installed?)";
    return {};
  }
  std::ifstream in(dir.Path() / "testdisk.log");
  if (!in) {
    *error = "testdisk left no testdisk.log";
    return {};
  }
  static const std::regex disk(R"(^Disk .* - CHS (\d+) (\d+) (\d+))");
  static const std::regex volume(
      R"(^     (\S.*?)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)(?: \[(.*)\])?\s*$)");
  std::vector<Volume> out;
  std::string line;
  bool inSearch = false;
  int64_t heads = 0, sectorsPerTrack = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("search_part()", 0) == 0) inSearch = true;
    if (line.rfind("interface_write()", 0) == 0) inSearch = false;
    if (!inSearch) continue;
    if (std::regex_search(line, m, disk)) {
      heads = std::stoll(m[2]);
      sectorsPerTrack = std::stoll(m[3]);
    } else if (std::regex_match(line, m, volume)) {
      const int64_t start =
          (std::stoll(m[2]) * heads + std::stoll(m[3])) * sectorsPerTrack + std::stoll(m[4]) - 1;
      out.push_back({start, std::stoll(m[8]), m[1], m[9]});
    }
  }
  return out;
}

class TestDiskPeerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TestDiskPeerTest, VelmoraFindsEveryVolumeTestDiskFindsAtTheSameStartAndSize) {
  const std::string image = GetParam();
  ImageFixture fixture("lostpart/" + image + ".img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  std::string error;
  const auto theirs = TestDiskFinds(fixture.Path(), &error);
  ASSERT_TRUE(error.empty()) << error;
  const auto ours = FoundBySearch(fixture.Path(), &error);
  ASSERT_TRUE(error.empty()) << error;
  std::cout << image << ": TestDisk finds " << theirs.size() << " volumes, Velmora " << ours.size() << "\n";
  for (const auto& t : theirs) {
    bool same = false;
    for (const auto& o : ours) same = same || (o.start == t.start && o.sectors == t.sectors);
    EXPECT_TRUE(same) << "TestDisk finds " << t << "; Velmora does not";
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, TestDiskPeerTest, ::testing::ValuesIn(kDisks),
                         [](const auto& info) { return std::string(info.param); });

class RecoverLostCardTest : public ::testing::TestWithParam<const char*> {};

// Every live file of the card comes back under its own path below the volume's folder, with
// its exact content: the fragmented video and report included.
TEST_P(RecoverLostCardTest, BringsBackNamesFoldersAndExactContentWithoutExtraFlags) {
  const std::string image = GetParam();
  ImageFixture fixture("lostpart/" + image + ".img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  TempDir to("lostcard-" + image);
  const CommandResult r =
      RunVelmora("recover " + Quote(fixture.Path()) + " --to " + Quote(to.Path()) + " -q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 volume was found without a partition table and rebuilt"), std::string::npos)
      << r.out;
  fs::path volume;
  for (const auto& e : fs::directory_iterator(to.Path())) {
    if (e.is_directory() && e.path().filename().string().find("FAT32") != std::string::npos)
      volume = e.path();
  }
  ASSERT_FALSE(volume.empty()) << "no FAT32 folder in " << to.Path() << "\n" << r.out;
  std::ifstream in(TestDataPath("lostpart/card_files.tsv"));
  ASSERT_TRUE(in) << "missing lostpart/card_files.tsv";
  std::string line;
  int files = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path, size, hash;
    std::getline(fields, path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, hash, '\t');
    ++files;
    const fs::path saved = volume / path;
    ASSERT_TRUE(fs::exists(saved)) << path << " did not come back";
    EXPECT_EQ(FileSha256Hex(saved), hash) << path << " came back with other content";
  }
  EXPECT_GT(files, 0);
}

// A disk whose last logical partition (exFAT, behind a FAT32 primary and an NTFS logical
// partition) was deleted with sfdisk: the table lists two volumes, the scan finds the third
// in space no listed partition covers, and a run without flags rebuilds it and marks it found.
TEST(DeletedPartitionTest, AllFilesOfTheDeletedLogicalPartitionComeBackWithoutFlags) {
  ImageFixture fixture("lostpart/deleted_logical.img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  TempDir to("deleted-logical");
  const CommandResult r =
      RunVelmora("recover " + Quote(fixture.Path()) + " --to " + Quote(to.Path()) + " -q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 volume was found outside the partition table and rebuilt"), std::string::npos)
      << r.out;
  fs::path volume;
  for (const auto& e : fs::directory_iterator(to.Path())) {
    if (e.is_directory() && e.path().filename().string().find("exFAT") != std::string::npos)
      volume = e.path();
  }
  ASSERT_FALSE(volume.empty()) << "no exFAT folder in " << to.Path() << "\n" << r.out;
  std::ifstream in(TestDataPath("lostpart/deleted_logical.tsv"));
  ASSERT_TRUE(in) << "missing lostpart/deleted_logical.tsv";
  int files = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string path, size, hash;
    std::getline(fields, path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, hash, '\t');
    ++files;
    const fs::path saved = volume / path;
    ASSERT_TRUE(fs::exists(saved)) << path << " did not come back";
    EXPECT_EQ(FileSha256Hex(saved), hash) << path << " came back with other content";
  }
  EXPECT_EQ(files, 5);

  // The tree marks the found volume, and only it.
  const CommandResult scan = RunVelmora("scan " + Quote(fixture.Path()) + " -q --no-raw --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto json = nlohmann::json::parse(scan.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << scan.out;
  std::map<std::string, bool> found;
  for (const auto& v : json["tree"]["children"]) found[v["fileSystem"]] = v.value("found", false);
  EXPECT_EQ(found, (std::map<std::string, bool>{{"FAT32", false}, {"exFAT", true}}));
}

INSTANTIATE_TEST_SUITE_P(Cards, RecoverLostCardTest,
                         ::testing::Values("card_files", "card_files_boot_zeroed"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace velmora::test
