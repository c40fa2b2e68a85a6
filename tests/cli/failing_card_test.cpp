// A failing card through the real binary: the image is served through FUSE by a small
// helper that answers EIO for chosen sectors, as a worn card does. One unreadable sector
// costs its own 512 bytes, is reported, and marks the file that holds it; damaged
// structures cost only their own file; a save that fails part way leaves nothing under a
// real name that is not whole; names are shown safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faulty_mount.h"
#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Turns byte offsets into sector numbers and back. It is 64 bits wide so that products with it are
// computed in 64 bits.
constexpr int64_t kSector = 512;

// Returns the exact bytes. A file that cannot be opened gives an empty string, so a missing file
// shows up as a content mismatch in the comparisons below.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tests take a file's expected content as size bytes from offset in the image, which holds
// only for files stored in one piece.
struct CardFile {
  std::string path;  // inside the volume
  int64_t size = 0;
  int64_t offset = 0;  // of its first byte in the image
};

// Each line holds path, size, checksum and offset, separated by tabs. The checksum is read only to
// step over it, as content is compared with the image itself. A size or offset that is not a
// number makes stoll throw.
std::vector<CardFile> CardFiles() {
  std::vector<CardFile> files;
  std::ifstream in(TestDataPath("failing/card_fat32.files.tsv"));
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    CardFile f;
    std::string size, sha, offset;
    std::getline(fields, f.path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, sha, '\t');
    std::getline(fields, offset, '\t');
    f.size = std::stoll(size);
    f.offset = std::stoll(offset);
    files.push_back(f);
  }
  return files;
}

// The result refers into files, so the list must outlive it. An unknown path records a failure and
// falls back to the first entry, which needs a list that is not empty; the caller checks its
// length first.
const CardFile& FileNamed(const std::vector<CardFile>& files, const std::string& path) {
  for (const auto& f : files) {
    if (f.path == path) return f;
  }
  ADD_FAILURE() << "no " << path << " in the card's list";
  return files.front();
}

// The one volume folder below `out` ("1 FAT32" or the like).
fs::path VolumeFolder(const fs::path& out) {
  // Directory order is unspecified, so this relies on there being a single folder. Plain files
  // such as the reports are passed over, and without a folder the caller gets out itself.
  for (const auto& e : fs::directory_iterator(out)) {
    if (e.is_directory()) return e.path();
  }
  return out;
}

struct BadSectorCase {
  const char* name;
  // Where the unreadable sector is: a file of the list and a sector inside it, or, with
  // no file, a sector of the image.
  const char* file;
  // Counted from the file's start when file is set, otherwise from the start of the image.
  int64_t sector;
  bool damagesTheFile;
};

void PrintTo(const BadSectorCase& c, std::ostream* os) { *os << c.name; }

class FailingCardTest : public ::testing::TestWithParam<BadSectorCase> {};

// Serves the card with one failing sector, recovers it, and compares every listed file with the
// intact image. The expected content of a damaged file is the original with zeros in place of the
// lost bytes. The two cases that hit the first FAT expect every file to come back whole, although
// the run still ends with status 1.
TEST_P(FailingCardTest, OneBadSectorCostsOnlyItsOwnBytes) {
  const BadSectorCase& c = GetParam();
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture image("failing/card_fat32.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const std::string original = ReadFile(image.Path());
  const auto files = CardFiles();
  ASSERT_EQ(files.size(), 10u);
  int64_t bad = c.sector;
  // The file's first sector plus the sector within it. A file at byte 1048576 would start at
  // sector 2048, and its sector 20 would be 2068.
  if (c.file != nullptr) bad += FileNamed(files, c.file).offset / kSector;
  FaultyMount mount(image.Path(), std::to_string(bad) + ":1");
  ASSERT_TRUE(mount.Ready()) << mount.Log();

  TempDir out(std::string("failing-") + c.name);
  const fs::path report = out.Path() / "result.json";
  const CommandResult r =
      RunVelmora("recover " + Quote(mount.Path()) + " --no-raw -q --to " +
                 Quote((out.Path() / "saved").string()) + " --json " + Quote(report.string()));
  EXPECT_EQ(r.status, 1) << "some of the source could not be read\n" << r.err << r.out;
  const fs::path volume = VolumeFolder(out.Path() / "saved");
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    std::string expected = original.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.size));
    const bool isTheFile = c.file != nullptr && f.path == c.file;
    if (isTheFile && c.damagesTheFile) {
      // For the photo this is byte 20 * 512 = 10240. The chosen sector must lie inside the file,
      // or the subtraction below would wrap around.
      const auto at = static_cast<size_t>(c.sector * kSector);
      // The file's last sector may be only partly filled, so no more is zeroed than the file holds
      // and its length stays the same.
      const size_t zeros = std::min<size_t>(kSector, expected.size() - at);
      expected.replace(at, zeros, zeros, '\0');
    }
    EXPECT_EQ(ReadFile(volume / f.path), expected) << "name, folder and exact content";
    // The marker and the file name are searched for separately in the whole of standard error, so
    // a file counts as reported when its name occurs at all. The names must therefore not contain
    // one another.
    const bool reported = r.err.find("damaged: ") != std::string::npos &&
                          r.err.find(fs::path(f.path).filename().string()) != std::string::npos;
    EXPECT_EQ(reported, isTheFile && c.damagesTheFile) << r.err;
  }
  const auto json = nlohmann::json::parse(ReadFile(report));
  EXPECT_EQ(json["unreadable"]["sectors"], 1);
  // Each range is a pair of first sector and count, so the case for sector 2080 expects
  // [[2080,1]].
  EXPECT_EQ(json["unreadable"]["ranges"], nlohmann::json::parse("[[" + std::to_string(bad) + ",1]]"));
  EXPECT_EQ(json["damagedFiles"], c.damagesTheFile ? 1 : 0);
  // A damaged file is still written out, so it counts under damagedFiles and not as a failed save.
  EXPECT_EQ(json["failed"], 0);
}

// The card: an MBR at sector 0, the volume at 2048 with 32 reserved sectors, so its first
// FAT starts at sector 2080 and the second one 640 sectors later.
INSTANTIATE_TEST_SUITE_P(
    Card, FailingCardTest,
    ::testing::Values(BadSectorCase{"InsideAPhoto", "DCIM/100VELMO/IMG_0003.JPG", 20, true},
                      BadSectorCase{"LastSectorOfALetter", "Docs/Letters/Letter to the bank.txt", 68, true},
                      BadSectorCase{"FirstFatSectorWithTheSignature", nullptr, 2080, false},
                      BadSectorCase{"FirstFatSectorHoldingPhotoChains", nullptr, 2082, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailingCardScan, EveryTenthMebibyteUnreadableStillFinishesAndSaysHowMuch) {
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture image("failing/card_fat32.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  // MiB 10, 20 and 30 of the 40 MiB card.
  FaultyMount mount(image.Path(), "20480:2048,40960:2048,61440:2048");
  ASSERT_TRUE(mount.Ready()) << mount.Log();
  const CommandResult r = RunVelmora("scan " + Quote(mount.Path()) + " -q --json -");
  EXPECT_EQ(r.status, 1) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["unreadable"]["sectors"], 3 * 2048);
  EXPECT_EQ(json["unreadable"]["ranges"], nlohmann::json::parse("[[20480,2048],[40960,2048],[61440,2048]]"));
  const CommandResult text = RunVelmora("scan " + Quote(mount.Path()) + " -q");
  EXPECT_NE(text.out.find("Unreadable: 6144 sectors (3.00 MB) in 3 ranges"), std::string::npos) << text.out;
}

struct DamagedStructureCase {
  const char* name;
  const char* image;
  // Files of the card that the damage takes; every other one must come back whole.
  std::set<std::string> lost;
};

void PrintTo(const DamagedStructureCase& c, std::ostream* os) { *os << c.name; }

class DamagedStructureTest : public ::testing::TestWithParam<DamagedStructureCase> {};

// The damaged image is recovered, but the expected content comes from the clean one, to which the
// file list belongs. Files named in lost are not compared at all; the size limits still apply to
// them.
TEST_P(DamagedStructureTest, CostsOnlyItsOwnFile) {
  const DamagedStructureCase& c = GetParam();
  ImageFixture clean("failing/card_fat32.img.gz");
  ImageFixture image(c.image);
  ASSERT_TRUE(clean.Ok() && image.Ok()) << clean.Error() << image.Error();
  const std::string original = ReadFile(clean.Path());
  TempDir out(std::string("damaged-") + c.name);
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) + " --no-raw -q --to " +
                                     Quote((out.Path() / "saved").string()) + " --json -");
  // Other non-zero statuses are accepted, since the damage may well be reported; only a refusal to
  // save at all is ruled out.
  ASSERT_NE(r.status, 4) << "the save must not be refused for one impossible size\n" << r.err << r.out;
  const auto sourceSize = static_cast<uintmax_t>(fs::file_size(image.Path()));
  uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(out.Path() / "saved")) {
    if (!e.is_regular_file()) continue;
    EXPECT_LE(e.file_size(), sourceSize) << e.path();
    total += e.file_size();
  }
  // A looping chain or a folder read out of photo data could have the same clusters written again
  // and again. For this 40 MiB card the limit is 80 MiB, counting the reports as well.
  EXPECT_LE(total, 2 * sourceSize) << "the damage must not multiply the data written";
  const fs::path volume = VolumeFolder(out.Path() / "saved");
  for (const auto& f : CardFiles()) {
    if (c.lost.count(f.path) != 0) continue;
    SCOPED_TRACE(f.path);
    EXPECT_EQ(ReadFile(volume / f.path),
              original.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.size)));
  }
}

INSTANTIATE_TEST_SUITE_P(Card, DamagedStructureTest,
                         ::testing::Values(DamagedStructureCase{"LoopingChainWithAnImpossibleSize",
                                                                "failing/card_loop.img.gz",
                                                                {"DCIM/100VELMO/IMG_0002.JPG"}},
                                           DamagedStructureCase{"FolderChainRunningIntoPhotoData",
                                                                "failing/card_dir_into_data.img.gz",
                                                                {"DCIM/100VELMO/IMG_0004.JPG"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FolderPhoto {
  std::string path;
  int64_t size = 0;
  int64_t offset = 0;
  int64_t firstEntrySector = 0;
  int64_t lastEntrySector = 0;
};

std::vector<FolderPhoto> FolderPhotos(const std::string& list) {
  std::vector<FolderPhoto> photos;
  std::ifstream in(TestDataPath(list));
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    FolderPhoto p;
    std::string size, sha, offset, first, last;
    std::getline(fields, p.path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, sha, '\t');
    std::getline(fields, offset, '\t');
    std::getline(fields, first, '\t');
    std::getline(fields, last, '\t');
    p.size = std::stoll(size);
    p.offset = std::stoll(offset);
    p.firstEntrySector = std::stoll(first);
    p.lastEntrySector = std::stoll(last);
    photos.push_back(p);
  }
  return photos;
}

struct BadFolderSectorCase {
  const char* name;
  const char* image;  // below tests/data, with its list beside it
  const char* list;
  const char* photo;  // the photo whose (first) entry sector is unreadable
  int lost;           // photos whose entries lie in that sector
};

void PrintTo(const BadFolderSectorCase& c, std::ostream* os) { *os << c.name; }

class BadFolderSectorTest : public ::testing::TestWithParam<BadFolderSectorCase> {};

// One unreadable sector of a folder costs the entries in that sector: the rest of the
// cluster and the folder's other clusters are read, and the folder keeps its name and
// place (tools/make_bad_folder_sector_images.sh).
TEST_P(BadFolderSectorTest, CostsOnlyTheEntriesInThatSector) {
  const BadFolderSectorCase& c = GetParam();
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  const std::string original = ReadFile(image.Path());
  const auto photos = FolderPhotos(c.list);
  ASSERT_EQ(photos.size(), 40u);
  int64_t bad = -1;
  for (const auto& p : photos) {
    if (p.path.ends_with(c.photo)) bad = p.firstEntrySector;
  }
  ASSERT_GE(bad, 0);
  FaultyMount mount(image.Path(), std::to_string(bad) + ":1");
  ASSERT_TRUE(mount.Ready()) << mount.Log();
  TempDir out(std::string("bad-folder-") + c.name);
  const CommandResult r = RunVelmora("recover " + Quote(mount.Path()) + " --no-raw -q --to " +
                                     Quote((out.Path() / "saved").string()) + " --json -");
  EXPECT_EQ(r.status, 1) << "some of the source could not be read\n" << r.err;
  const fs::path volume = VolumeFolder(out.Path() / "saved");
  int lost = 0;
  for (const auto& p : photos) {
    SCOPED_TRACE(p.path);
    if (bad >= p.firstEntrySector && bad <= p.lastEntrySector) {
      ++lost;
      continue;
    }
    EXPECT_TRUE(ReadFile(volume / p.path) ==
                original.substr(static_cast<size_t>(p.offset), static_cast<size_t>(p.size)))
        << "in its folder under its name, whole";
  }
  EXPECT_EQ(lost, c.lost);
  EXPECT_FALSE(fs::exists(volume / "LostFiles")) << "the folder keeps its name and place";
}

// FAT16 (1 KiB clusters): the folder's first cluster holds ".", "..", IMG_0001 to 0030 in
// two sectors, its second cluster (elsewhere) the rest. exFAT: one 4 KiB cluster, three
// entries a photo, so some sets straddle two sectors.
INSTANTIATE_TEST_SUITE_P(
    Card, BadFolderSectorTest,
    ::testing::Values(BadFolderSectorCase{"FatFirstSectorOfTheFolder", "failing/folder_fat16.img.gz",
                                          "failing/folder_fat16.files.tsv", "IMG_0001.JPG", 14},
                      BadFolderSectorCase{"FatSecondSectorOfTheFirstCluster", "failing/folder_fat16.img.gz",
                                          "failing/folder_fat16.files.tsv", "IMG_0015.JPG", 16},
                      BadFolderSectorCase{"FatFirstSectorOfTheSecondCluster", "failing/folder_fat16.img.gz",
                                          "failing/folder_fat16.files.tsv", "IMG_0031.JPG", 10},
                      BadFolderSectorCase{"ExfatFirstSectorOfTheFolder", "failing/folder_exfat.img.gz",
                                          "failing/folder_exfat.files.tsv", "IMG_0001.JPG", 6},
                      BadFolderSectorCase{"ExfatMiddleSectorOfTheFolder", "failing/folder_exfat.img.gz",
                                          "failing/folder_exfat.files.tsv", "IMG_0021.JPG", 6}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy of the card in `work`, damaged by tools/lib/fat_damage.py with `arguments`.
std::string DamagedCardCopy(const TempDir& work, const std::string& arguments) {
  ImageFixture clean("failing/card_fat32.img.gz");
  EXPECT_TRUE(clean.Ok()) << clean.Error();
  const fs::path copy = work.Path() / "damaged.img";
  fs::copy_file(clean.Path(), copy);
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/lib/fat_damage.py";
  // The card's volume starts at sector 2048.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + Quote(script) + " " + Quote(copy.string()) + " " +
                         std::to_string(2048 * kSector) + " " + arguments)
                            .c_str()),
            0);
  return copy.string();
}

// Every file node of a `scan --json` tree, by its path below the volume root.
void JsonFiles(const nlohmann::json& node, const std::string& path,
               std::map<std::string, nlohmann::json>& out) {
  for (const auto& child : node["children"]) {
    const std::string at =
        path.empty() ? child["name"].get<std::string>() : path + "/" + child["name"].get<std::string>();
    if (child.contains("children")) {
      JsonFiles(child, at, out);
    } else {
      out[at] = child;
    }
  }
}

std::map<std::string, nlohmann::json> ScannedFiles(const std::string& image) {
  const CommandResult r = RunVelmora("scan " + Quote(image) + " --no-raw -q --json -");
  EXPECT_NE(r.status, 3) << r.err;
  std::map<std::string, nlohmann::json> files;
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  if (json.is_discarded()) return files;
  for (const auto& root : json["tree"]["children"]) JsonFiles(root, "", files);
  return files;
}

// An entry claiming 0xFFFFFFFF bytes whose chain is intact: the file is saved with its
// chain's bytes (the photo and the slack of its last cluster) and marked damaged.
TEST(ImpossibleSize, ALiveFileIsSavedWithItsChainsBytesAndMarkedDamaged) {
  TempDir work("impossible-live");
  const std::string image = DamagedCardCopy(work, "huge-size DCIM/100VELMO/IMG_0003.JPG");
  ImageFixture clean("failing/card_fat32.img.gz");
  ASSERT_TRUE(clean.Ok()) << clean.Error();
  const auto cardFiles = CardFiles();
  const CardFile& photo = FileNamed(cardFiles, "DCIM/100VELMO/IMG_0003.JPG");
  const std::string original =
      ReadFile(clean.Path()).substr(static_cast<size_t>(photo.offset), static_cast<size_t>(photo.size));
  const int64_t chainBytes = (photo.size + kSector - 1) / kSector * kSector;  // 512-byte clusters

  const auto files = ScannedFiles(image);
  const std::string listed = "DCIM/100VELMO/IMG_0003.JPG";
  ASSERT_TRUE(files.count(listed));
  EXPECT_EQ(files.at(listed)["size"], chainBytes);
  EXPECT_EQ(files.at(listed)["damaged"], true);
  EXPECT_EQ(files.at(listed)["state"], "existing");

  const CommandResult r = RunVelmora("recover " + Quote(image) + " --no-raw -q --to " +
                                     Quote((work.Path() / "saved").string()) + " --json -");
  ASSERT_NE(r.status, 4) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["failed"], 0) << r.out;
  EXPECT_EQ(json["damagedFiles"], 1);
  const std::string saved = ReadFile(VolumeFolder(work.Path() / "saved") / "DCIM/100VELMO/IMG_0003.JPG");
  EXPECT_EQ(static_cast<int64_t>(saved.size()), chainBytes);
  EXPECT_TRUE(saved.starts_with(original)) << "the photo's own bytes come first";
}

// Deleted entries claiming 0xFFFFFFFF bytes without a first cluster hold nothing: they are
// listed empty and damaged, not with all of the volume's room each.
TEST(ImpossibleSize, DeletedEntriesWithoutAFirstClusterHoldNothing) {
  TempDir work("impossible-no-cluster");
  const std::string image =
      DamagedCardCopy(work, "deleted-no-cluster DCIM/100VELMO/IMG_0002.JPG DCIM/100VELMO/IMG_0005.JPG");
  const auto files = ScannedFiles(image);
  ASSERT_FALSE(files.empty());
  int deleted = 0;
  for (const auto& [path, node] : files) {
    if (node["state"] != "deleted") continue;
    ++deleted;
    EXPECT_EQ(node["size"], 0) << path;
    EXPECT_EQ(node["damaged"], true) << path;
  }
  EXPECT_EQ(deleted, 2);
}

// Deleted entries claiming 0xFFFFFFFF bytes take at most the free clusters after their first
// cluster: never more than the volume, never 4 GiB each.
TEST(ImpossibleSize, DeletedEntriesAreCappedByTheFreeClustersAfterTheirFirst) {
  TempDir work("impossible-deleted");
  const std::string image =
      DamagedCardCopy(work, "deleted-huge-size DCIM/100VELMO/IMG_0002.JPG DCIM/100VELMO/IMG_0005.JPG");
  ImageFixture clean("failing/card_fat32.img.gz");
  ASSERT_TRUE(clean.Ok()) << clean.Error();
  const auto imageBytes = static_cast<int64_t>(fs::file_size(image));
  const auto files = ScannedFiles(image);
  ASSERT_FALSE(files.empty());
  int64_t total = 0;
  int deleted = 0;
  for (const auto& [path, node] : files) {
    const int64_t size = node["size"].get<int64_t>();
    EXPECT_LT(size, imageBytes) << path;
    total += size;
    if (node["state"] == "deleted") {
      ++deleted;
      EXPECT_EQ(node["damaged"], true) << path << ": the free clusters cannot hold what it claims";
    }
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_LT(total, 3 * imageBytes);
  const auto cardFiles = CardFiles();
  const CardFile& photo = FileNamed(cardFiles, "DCIM/100VELMO/IMG_0002.JPG");
  const std::string original =
      ReadFile(clean.Path()).substr(static_cast<size_t>(photo.offset), static_cast<size_t>(photo.size));
  const CommandResult r = RunVelmora("recover " + Quote(image) + " --no-raw -q --to " +
                                     Quote((work.Path() / "saved").string()) + " --json -");
  ASSERT_NE(r.status, 4) << r.err;
  const fs::path volume = VolumeFolder(work.Path() / "saved");
  std::string saved;
  for (const auto& e : fs::directory_iterator(volume / "DCIM/100VELMO")) {
    if (e.path().filename().string().ends_with("MG_0002.JPG")) saved = ReadFile(e.path());
  }
  EXPECT_TRUE(saved.starts_with(original)) << "its first cluster and the freed ones after it";
}

struct ExfatSetCase {
  const char* name;
  const char* path;    // of the file in tests/data/exfat/exfat_files.img
  const char* action;  // of tools/lib/exfat_damage.py
  bool damaged;
  bool zerosAfterHalf;  // the clusters after the first half read as zeros (ValidDataLength)
  bool zeroTail;        // zeros may follow the file's own bytes (a sound set's DataLength)
};

void PrintTo(const ExfatSetCase& c, std::ostream* os) { *os << c.name; }

class ExfatEntrySetTest : public ::testing::TestWithParam<ExfatSetCase> {};

// The set checksum decides whether a set is sound; ValidDataLength bounds what is read and
// the rest reads as zeros; no size lets a file run into other files' data.
TEST_P(ExfatEntrySetTest, TrustsNothingUnchecked) {
  const ExfatSetCase& c = GetParam();
  ImageFixture clean("exfat/exfat_files.img.gz");
  ASSERT_TRUE(clean.Ok()) << clean.Error();
  TempDir work(std::string("exfat-set-") + c.name);
  const fs::path damaged = work.Path() / "damaged.img";
  fs::copy_file(clean.Path(), damaged);
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/lib/exfat_damage.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote(script) + " " + Quote(damaged.string()) + " " +
                         Quote(fs::path(c.path).filename().string()) + " " + c.action)
                            .c_str()),
            0);
  const CommandResult before = RunVelmora("recover " + Quote(clean.Path()) + " --no-raw -q --to " +
                                          Quote((work.Path() / "clean").string()));
  ASSERT_EQ(before.status, 0) << before.err;
  const std::string original = ReadFile(VolumeFolder(work.Path() / "clean") / c.path);
  ASSERT_FALSE(original.empty());

  const auto files = ScannedFiles(damaged.string());
  ASSERT_TRUE(files.count(c.path)) << "the set keeps its name and place";
  const auto& node = files.at(c.path);
  EXPECT_EQ(node["damaged"], c.damaged);
  EXPECT_EQ(node["state"], "existing");
  EXPECT_LE(node["size"].get<int64_t>(), static_cast<int64_t>(fs::file_size(damaged)));

  const CommandResult r = RunVelmora("recover " + Quote(damaged.string()) + " --no-raw -q --to " +
                                     Quote((work.Path() / "saved").string()) + " --json -");
  ASSERT_NE(r.status, 4) << r.err;
  const std::string saved = ReadFile(VolumeFolder(work.Path() / "saved") / c.path);
  std::string expected = original;
  if (c.zerosAfterHalf) {
    // Clusters are the unit of the extents: the cluster that holds ValidDataLength is read
    // whole (the image has 4 KiB clusters); the clusters after it read as zeros.
    const size_t valid = (expected.size() / 2 + 4095) / 4096 * 4096;
    expected.replace(valid, std::string::npos, expected.size() - valid, '\0');
  }
  if (!c.zeroTail) {
    EXPECT_TRUE(saved == expected) << saved.size() << " bytes saved, " << expected.size() << " expected";
  } else {
    ASSERT_GE(saved.size(), expected.size());
    EXPECT_TRUE(saved.starts_with(expected)) << "the file's own bytes first";
    EXPECT_EQ(saved.find_first_not_of('\0', expected.size()), std::string::npos)
        << "after them zeros only, never other files' data";
  }
}

INSTANTIATE_TEST_SUITE_P(Volume, ExfatEntrySetTest,
                         ::testing::Values(ExfatSetCase{"DataLengthOf2To63FailingTheChecksum", "video.mp4",
                                                        "huge-length", true, false, false},
                                           ExfatSetCase{"DataLengthOf2To63MatchingTheChecksum", "video.mp4",
                                                        "huge-length-resummed", true, false, true},
                                           ExfatSetCase{"HalfOfItWritten", "DCIM/100VELMO/IMG_0001.JPG",
                                                        "half-valid", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every regular file below `dir`, by path relative to it.
std::map<std::string, std::string> SavedTree(const fs::path& dir) {
  // Keys are relative to dir, so the trees of two runs saved in different places can be compared
  // entry by entry. All contents are held in memory.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
  }
  return files;
}

// path leaves out the volume's own folder, which the test puts in front as "1 NTFS/".
struct NtfsDamageCase {
  const char* name;
  int record;          // the file record the script damages
  const char* action;  // of tools/lib/ntfs_damage.py
  const char* path;    // that file's path in the volume's folder
};

void PrintTo(const NtfsDamageCase& c, std::ostream* os) { *os << c.name; }

class NtfsDamageTest : public ::testing::TestWithParam<NtfsDamageCase> {};

// One NTFS record with an impossible $DATA: only that file is affected, and it is never
// larger than the source; the save is not refused for it.
TEST_P(NtfsDamageTest, CostsOnlyItsOwnFile) {
  const NtfsDamageCase& c = GetParam();
  ImageFixture image("ntfs/ntfs_files.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir work(std::string("ntfs-damage-") + c.name);
  const fs::path damaged = work.Path() / "damaged.img";
  // The script changes the image in place, so it works on a copy and the fixture stays intact for
  // the clean run.
  fs::copy_file(image.Path(), damaged);
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/lib/ntfs_damage.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote(script) + " " + Quote(damaged.string()) + " " +
                         std::to_string(c.record) + " " + c.action)
                            .c_str()),
            0);
  // The save of the intact volume is the reference, so a difference in any other file can only
  // come from the one damaged record.
  const CommandResult clean = RunVelmora("recover " + Quote(image.Path()) + " --no-raw -q --to " +
                                         Quote((work.Path() / "clean").string()));
  ASSERT_EQ(clean.status, 0) << clean.err;
  const CommandResult r = RunVelmora("recover " + Quote(damaged.string()) + " --no-raw -q --to " +
                                     Quote((work.Path() / "saved").string()));
  // Every sector of this source can be read, so unlike with the failing card the run is expected
  // to end with status 0.
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  auto expected = SavedTree(work.Path() / "clean");
  auto saved = SavedTree(work.Path() / "saved");
  const std::string damagedPath = std::string("1 NTFS/") + c.path;
  // Checked before the indexing below, because operator[] would insert an empty entry for a
  // missing file and the size check would then pass.
  ASSERT_TRUE(saved.count(damagedPath)) << "the damaged file is still saved";
  EXPECT_LE(saved[damagedPath].size(), fs::file_size(image.Path()));
  // Its content may differ between the runs, so it is taken out of both trees before they are
  // compared.
  expected.erase(damagedPath);
  saved.erase(damagedPath);
  for (const char* report : {"report.json", "report.csv"}) {  // they name each run's own paths
    expected.erase(report);
    saved.erase(report);
  }
  // Has to come before the loop, where saved[path] adds an empty entry for each path that is
  // absent. Equal counts also rule out extra files in the damaged run.
  EXPECT_EQ(saved.size(), expected.size());
  for (const auto& [path, bytes] : expected) EXPECT_TRUE(saved[path] == bytes) << path;
}

// In both rows the record number is the number in the file's name plus 233: 10 gives 243 and 100
// gives 333. If the image is built anew, record and path must still belong together.
INSTANTIATE_TEST_SUITE_P(
    Volume, NtfsDamageTest,
    ::testing::Values(NtfsDamageCase{"RecordClaimingATebibyte", 243, "huge-size", "filler/f10.txt"},
                      NtfsDamageCase{"SparseRunOf2To28Clusters", 333, "sparse-run", "filler/f100.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// A destination that fills up during the save: every file under its real name is whole;
// each file that did not fit is named with its reason. The tmpfs holds the files' bytes
// (so the free-space check lets the save start) but not the 4 KiB blocks they take.
TEST(FailingSave, AFullDestinationLeavesNoCutOffFileUnderItsRealName) {
  ImageFixture image("failing/card_fat32.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const std::string original = ReadFile(image.Path());
  TempDir out("full-destination");
  const fs::path small = out.Path() / "small";
  fs::create_directories(small);
  // 240 KiB is room for 60 blocks of 4 KiB, and even a file of a few bytes takes a whole block.
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=240k velmora-full " + Quote(small.string())).c_str()), 0)
      << "mounting a small tmpfs needs root";
  // Created only after the mount has succeeded, and declared after out, so it unmounts before out
  // is destroyed. It also runs when a failing ASSERT leaves the test early.
  struct Unmount {
    std::string point;
    ~Unmount() { std::system(("umount " + Quote(point)).c_str()); }
  } unmount{small.string()};
  // The JSON goes to standard output, so the result can be read even though the destination has no
  // space left.
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) + " --no-raw -q --to " +
                                     Quote(small.string()) + " --json -");
  EXPECT_EQ(r.status, 1) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  ASSERT_GT(json["failed"].get<int>(), 0);
  ASSERT_EQ(json["failedFiles"].size(), json["failed"].get<size_t>());
  int cutOff = 0;
  for (const auto& failed : json["failedFiles"]) {
    EXPECT_EQ(failed["reason"], "No space left on device") << failed.dump();
    // A file that failed in the middle is kept under a name ending in .incomplete. keptAs is null
    // when nothing was kept, and in both cases the real name must not exist.
    if (!failed["keptAs"].is_null()) {
      const std::string kept = failed["keptAs"].get<std::string>();
      EXPECT_TRUE(kept.ends_with(".incomplete")) << kept;
      EXPECT_TRUE(fs::exists(kept)) << kept;
      ++cutOff;
    }
    EXPECT_FALSE(fs::exists(failed["path"].get<std::string>())) << failed.dump();
    EXPECT_NE(r.err.find("could not save " + failed["path"].get<std::string>() + ": No space left on device"),
              std::string::npos)
        << r.err;
  }
  // Without at least one such file the disk would have filled up exactly between files, and the
  // case this test is about would not have occurred.
  EXPECT_GT(cutOff, 0) << "the destination filled up in the middle of a file";
  std::map<std::string, std::string> expected;
  for (const auto& f : CardFiles()) {
    // Keyed by the bare file name, without its folder, so the names on the card must be unique.
    expected[fs::path(f.path).filename().string()] =
        original.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.size));
  }
  int whole = 0;
  for (const auto& e : fs::recursive_directory_iterator(small)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // The suffix is 11 characters long, so only names with something before it are skipped as
    // partial files.
    if (name.size() > 11 && name.ends_with(".incomplete")) continue;
    if (e.path().parent_path() == small && name.starts_with("report.")) continue;  // the saved-files report
    ASSERT_TRUE(expected.count(name)) << name;
    EXPECT_EQ(ReadFile(e.path()), expected[name]) << name << " is under its real name, so it must be whole";
    ++whole;
  }
  // Guards against an empty result: if no file had been saved, the loop above would have compared
  // nothing and passed.
  EXPECT_GT(whole, 0);
}

// Checks the same names in both outputs. The text form shows control characters and lone
// surrogates as visible escapes, while the JSON, once parsed, must give back the real control
// characters.
TEST(CardNames, ControlCharactersAreEscapedInTextAndExactInJson) {
  ImageFixture image("failing/names_fat16.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult text = RunVelmora("scan " + Quote(image.Path()) + " --no-raw -q");
  ASSERT_EQ(text.status, 0) << text.err;
  // The doubled backslashes stand for single ones in the output. The leading slash ties the match
  // to the start of the name.
  for (const char* shown : {"/escape-\\x1B[31m\\x1B[0m-red.txt", "/bell-\\x07-and-delete-\\x7F.txt",
                            "/lone-\\uD800-high-\\uDC00-low.txt", "/plain name.txt"}) {
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
  }
  for (char c : text.out) {
    // char may be signed, and then the bytes of a UTF-8 character would be negative and fail the
    // comparison with 0x20.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || c == '\n')
        << "a raw control byte " << static_cast<int>(byte) << " reached the terminal";
    // One failure is enough; without the break each further control byte would add its own
    // message.
    if (byte < 0x20 && c != '\n') break;
  }
  const CommandResult json = RunVelmora("scan " + Quote(image.Path()) + " --no-raw -q --json -");
  ASSERT_EQ(json.status, 0) << json.err;
  std::set<std::string> names;
  std::vector<nlohmann::json> stack{nlohmann::json::parse(json.out)["tree"]};
  while (!stack.empty()) {
    // A copy, not a reference: pop_back destroys the element, and the push_back calls below may
    // move the vector's storage.
    const nlohmann::json node = stack.back();
    stack.pop_back();
    names.insert(node["name"].get<std::string>());
    if (node.contains("children")) {
      for (const auto& child : node["children"]) stack.push_back(child);
    }
  }
  EXPECT_TRUE(names.count("escape-\x1b[31m\x1b[0m-red.txt"));
  EXPECT_TRUE(names.count("bell-\x07-and-delete-\x7f.txt"));
  // A lone surrogate has no UTF-8 form: the name is the one the file is saved under.
  EXPECT_TRUE(names.count("lone-\xef\xbf\xbd-high-\xef\xbf\xbd-low.txt"));
}

}  // namespace
}  // namespace velmora::test
