// `velmora recover` beside The Sleuth Kit's tsk_recover on the FAT, NTFS and exFAT test images: for
// each image, how many of the files its golden dump lists as lost come back with their exact
// content. Velmora must bring back at least as many as tsk_recover does. Both counts are
// printed, so the test log keeps the comparison. On the fragmented camera cards the comparison
// is shot by shot, with PhotoRec's free-space carving as a second peer: every shot that either
// peer brings back whole, velmora must bring back whole under its name.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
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

enum class GoldenFormat {
  // STATE<TAB>PATH<TAB>SIZE<TAB>SHA256<TAB>MTIME (tools/make_fat_images.sh)
  Fat,
  // RECORD<TAB>DELETED<TAB>SIZE<TAB>MTIME_NS<TAB>SHA256<TAB>PATH (tools/make_ntfs_images.sh)
  Ntfs,
  // STATE<TAB>SHA256<TAB>SIZE<TAB>NAME, STATE "carved" or "live" (tools/make_ntfs_carve_image.sh):
  // the carved files lost their records and can only come back by their contents.
  Carve,
  // STATE<TAB>PATH<TAB>SIZE<TAB>SHA256<TAB>MTIME, STATE "existing", "deleted" or
  // "deleted-fragmented" (tools/make_exfat_images.sh): a deleted file whose clusters were not
  // consecutive is expected back by name only.
  ExFat,
  // PATH<TAB>SIZE<TAB>SHA256<TAB>PIECES<TAB>RUNS (tools/make_fragmented_cards.sh): every line is
  // a deleted shot that lay in two or three pieces around kept ones.
  Fragmented,
};

struct PeerCase {
  const char* name;
  const char* image;   // below tests/data/
  const char* golden;  // below tests/data/
  GoldenFormat format;
  // Where the make scripts put the volume, in sectors from the image's start: tsk_recover
  // opens one file system at a given offset and does not look for it.
  int64_t volumeSector;
  // The volume's boot sector, table or root is gone, so every listed file is lost, not
  // only the deleted ones; velmora is asked to build unmatched partitions too.
  bool volumeLost;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// The content hashes of the files that a recovery tool is expected to bring back. Empty files
// are left out: any empty file would match them.
std::multiset<std::string> LostContents(const PeerCase& c, std::string* error) {
  std::ifstream in(TestDataPath(c.golden));
  if (!in) {
    *error = "missing golden dump " + TestDataPath(c.golden);
    return {};
  }
  std::multiset<std::string> hashes;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
    if (c.format == GoldenFormat::Carve) {
      if (fields.size() >= 4 && fields[0] == "carved") hashes.insert(fields[1]);
      continue;
    }
    if (c.format == GoldenFormat::Fragmented) {
      if (fields.size() >= 3 && fields[1] != "0") hashes.insert(fields[2]);
      continue;
    }
    const bool isFat = c.format == GoldenFormat::Fat || c.format == GoldenFormat::ExFat;
    if (fields.size() < (isFat ? 5u : 6u)) continue;
    const std::string& hash = isFat ? fields[3] : fields[4];
    const std::string& size = fields[2];
    // "overwritten" FAT entries lost their clusters to later files: nobody can get them back.
    const bool deleted = isFat ? fields[0] == "deleted" : fields[1] == "1";
    const bool live = isFat ? fields[0] == "live" || fields[0] == "existing" : fields[1] == "0";
    if (hash == "-" || size == "0") continue;
    if (deleted || (c.volumeLost && live)) hashes.insert(hash);
  }
  if (hashes.empty()) *error = "golden dump " + TestDataPath(c.golden) + " lists no lost file";
  return hashes;
}

std::set<std::string> ContentHashesBelow(const fs::path& dir) {
  std::set<std::string> hashes;
  if (!fs::exists(dir)) return hashes;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) hashes.insert(FileSha256Hex(e.path()));
  }
  return hashes;
}

// How many of `wanted` (one per lost file, duplicates counted) are among `found`.
int CountRecovered(const std::multiset<std::string>& wanted, const std::set<std::string>& found) {
  int n = 0;
  for (const auto& h : wanted) n += found.count(h) ? 1 : 0;
  return n;
}

bool TskRecoverInstalled() { return std::system("command -v tsk_recover >/dev/null 2>&1") == 0; }

// tsk_recover -e writes every file it can reach, allocated or not. It exits non-zero when it
// finds no file system at the offset (a zeroed boot sector): that recovers nothing and is a
// result of the comparison, not a failure of the test.
std::string RunTskRecover(const std::string& image, int64_t sector, const fs::path& out,
                          const fs::path& log) {
  const std::string command = "tsk_recover -e -o " + std::to_string(sector) + " " + Quote(image) + " " +
                              Quote(out.string()) + " >" + Quote(log.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  return "exit " + std::to_string(status) + ": " + s.str();
}

class PeerRecoverTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerRecoverTest, VelmoraRecoversAtLeastAsManyLostFilesAsTskRecover) {
  const PeerCase& c = GetParam();
  ASSERT_TRUE(TskRecoverInstalled())
      << "tsk_recover is not installed: install the Debian package sleuthkit (scripts/install-deps.sh does)";
  std::string error;
  const auto wanted = LostContents(c, &error);
  ASSERT_TRUE(error.empty()) << error;
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();

  TempDir work("peer-" + std::to_string(::getpid()) + "-" + c.name);
  const fs::path tskOut = work.Path() / "tsk", velmoraOut = work.Path() / "velmora";
  fs::create_directories(velmoraOut);
  const std::string tskLog = RunTskRecover(image.Path(), c.volumeSector, tskOut, work.Path() / "tsk.log");
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) + (c.volumeLost ? " --lost" : "") +
                                     " -q --to " + Quote(velmoraOut.string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  const int tskCount = CountRecovered(wanted, ContentHashesBelow(tskOut));
  const int velmoraCount = CountRecovered(wanted, ContentHashesBelow(velmoraOut));
  std::cout << "[peer] " << c.name << ": " << wanted.size() << " lost files; velmora recovered "
            << velmoraCount << ", tsk_recover recovered " << tskCount << std::endl;
  EXPECT_GE(velmoraCount, tskCount) << "tsk_recover " << tskLog;
  // Every image has lost files that their clusters still hold: two tools both finding none
  // is no tie, it is a fault.
  EXPECT_GT(velmoraCount, 0);
}

const PeerCase kPeerCases[] = {
    {"floppy_fat12", "fat/floppy_fat12.img.gz", "fat/floppy_fat12.golden.tsv", GoldenFormat::Fat, 0, false},
    {"card_fat16", "fat/card_fat16.img.gz", "fat/card_fat16.golden.tsv", GoldenFormat::Fat, 0, false},
    {"bare_fat32", "fat/bare_fat32.img.gz", "fat/bare_fat32.golden.tsv", GoldenFormat::Fat, 0, false},
    {"mbr_fat32", "fat/mbr_fat32.img.gz", "fat/mbr_fat32.golden.tsv", GoldenFormat::Fat, 8192, false},
    {"reformatted_fat16", "fat/reformatted_fat16.img.gz", "fat/reformatted_fat16.golden.tsv",
     GoldenFormat::Fat, 0, true},
    {"zeroed_fat32", "fat/zeroed_fat32.img.gz", "fat/zeroed_fat32.golden.tsv", GoldenFormat::Fat, 2048, true},
    {"ntfs_files", "ntfs/ntfs_files.img.gz", "ntfs/ntfs_files.golden.tsv", GoldenFormat::Ntfs, 0, false},
    {"ntfs_carve", "ntfs/ntfs_carve.img.gz", "ntfs/ntfs_carve.golden.tsv", GoldenFormat::Carve, 0, false},
    {"ntfs_zeroed_boot", "ntfs/ntfs_zeroed_boot.img.gz", "ntfs/ntfs_zeroed_boot.golden.tsv",
     GoldenFormat::Ntfs, 2048, true},
    {"case_fat32", "fat/case_fat32.img.gz", "fat/case_fat32.golden.tsv", GoldenFormat::Fat, 0, false},
    {"camera_names_fat16", "fat/camera_names_fat16.img.gz", "fat/camera_names_fat16.golden.tsv",
     GoldenFormat::Fat, 0, false},
    {"exfat_files", "exfat/exfat_files.img.gz", "exfat/exfat_files.golden.tsv", GoldenFormat::ExFat, 0,
     false},
    {"exfat_mbr", "exfat/exfat_mbr.img.gz", "exfat/exfat_mbr.golden.tsv", GoldenFormat::ExFat, 2048, false},
    {"exfat_gpt", "exfat/exfat_gpt.img.gz", "exfat/exfat_gpt.golden.tsv", GoldenFormat::ExFat, 2048, false},
    {"exfat_zeroed", "exfat/exfat_zeroed.img.gz", "exfat/exfat_zeroed.golden.tsv", GoldenFormat::ExFat, 2048,
     true},
    // Quick-formatted by mkfs.exfat: every file of the old tree is lost, and a run without flags
    // brings them back.
    {"quickformat_exfat", "exfat/quickformat_exfat.img.gz", "exfat/quickformat_exfat.golden.tsv",
     GoldenFormat::ExFat, 0, false},
    {"fragmented_fat32", "fragmented/fragmented_fat32.img.gz", "fragmented/fragmented_fat32.golden.tsv",
     GoldenFormat::Fragmented, 0, false},
    {"fragmented_exfat", "fragmented/fragmented_exfat.img.gz", "fragmented/fragmented_exfat.golden.tsv",
     GoldenFormat::Fragmented, 0, false},
    {"fragmented_interleaved", "fragmented/fragmented_interleaved.img.gz",
     "fragmented/fragmented_interleaved.golden.tsv", GoldenFormat::Fragmented, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Images, PeerRecoverTest, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

bool PhotoRecInstalled() { return std::system("command -v photorec >/dev/null 2>&1") == 0; }

// PhotoRec in batch mode, every file type, searching only the space the file system leaves
// free: the mode meant for deleted files on a card whose file system is intact. It writes
// into numbered folders "OUT/recup.N".
std::string RunPhotoRec(const std::string& image, const fs::path& out, const fs::path& log) {
  fs::create_directories(out);
  const std::string command = "photorec /d " + Quote((out / "recup").string()) + " /cmd " + Quote(image) +
                              " partition_none,fileopt,everything,enable,freespace,search >" +
                              Quote(log.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  return "exit " + std::to_string(status);
}

// The files below `dir` by content: hash -> paths relative to `dir`.
std::multimap<std::string, std::string> ContentPathsBelow(const fs::path& dir) {
  std::multimap<std::string, std::string> paths;
  if (!fs::exists(dir)) return paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      paths.emplace(FileSha256Hex(e.path()), fs::relative(e.path(), dir).generic_string());
  }
  return paths;
}

struct FragmentedPeerCase {
  const char* name;
  const char* image;   // below tests/data/
  const char* golden;  // below tests/data/, PATH<TAB>SIZE<TAB>SHA256<TAB>PIECES<TAB>RUNS
  bool exfat;  // exFAT keeps a deleted name whole; FAT loses its first character to '#' unless guessed
};

void PrintTo(const FragmentedPeerCase& c, std::ostream* os) { *os << c.name; }

class FragmentedPeerTest : public ::testing::TestWithParam<FragmentedPeerCase> {};

TEST_P(FragmentedPeerTest, VelmoraGetsEveryShotEitherPeerGetsUnderItsName) {
  const FragmentedPeerCase& c = GetParam();
  ASSERT_TRUE(TskRecoverInstalled())
      << "tsk_recover is not installed: install the Debian package sleuthkit (scripts/install-deps.sh does)";
  ASSERT_TRUE(PhotoRecInstalled())
      << "photorec is not installed: install the Debian package testdisk (scripts/install-deps.sh does)";
  std::ifstream golden(TestDataPath(c.golden));
  ASSERT_TRUE(golden) << TestDataPath(c.golden);
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();

  TempDir work("peer-fragmented-" + std::to_string(::getpid()) + "-" + c.name);
  const fs::path tskOut = work.Path() / "tsk", photoRecOut = work.Path() / "photorec",
                 velmoraOut = work.Path() / "velmora";
  fs::create_directories(velmoraOut);
  const std::string tskLog = RunTskRecover(image.Path(), 0, tskOut, work.Path() / "tsk.log");
  const std::string photoRecLog = RunPhotoRec(image.Path(), photoRecOut, work.Path() / "photorec.log");
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(velmoraOut.string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::set<std::string> tsk = ContentHashesBelow(tskOut);
  const std::set<std::string> photoRec = ContentHashesBelow(photoRecOut);
  const std::multimap<std::string, std::string> velmora = ContentPathsBelow(velmoraOut);

  int shots = 0;
  for (std::string line; std::getline(golden, line);) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
    if (fields.size() < 4) continue;
    ++shots;
    const std::string& path = fields[0];
    const std::string& hash = fields[2];
    const size_t slash = path.rfind('/');
    // A deleted IMG_ shot among the live IMG_ files gets its first letter back as a guess.
    const bool whole = c.exfat || path.substr(slash + 1).starts_with("IMG_");
    const std::string name = whole ? path.substr(slash + 1) : "#" + path.substr(slash + 2);
    const std::string folder = path.substr(0, slash + 1);
    std::string named;  // velmora's copy under the shot's own folder and name
    const auto [from, to] = velmora.equal_range(hash);
    for (auto it = from; it != to; ++it) {
      if (it->second.ends_with("/" + folder + name)) named = it->second;
    }
    const bool byTsk = tsk.contains(hash);
    const bool byPhotoRec = photoRec.contains(hash);
    std::cout << "[peer] " << c.name << " " << path << " (" << fields[3] << " pieces): velmora "
              << (named.empty() ? (from == to ? "-" : "carved only") : named) << ", tsk_recover "
              << (byTsk ? "whole" : "-") << ", photorec " << (byPhotoRec ? "whole" : "-") << std::endl;
    if (byTsk || byPhotoRec) {
      EXPECT_FALSE(named.empty()) << path << " came back whole from " << (byTsk ? "tsk_recover" : "photorec")
                                  << " but not from velmora under " << folder << name << "; tsk_recover "
                                  << tskLog << ", photorec " << photoRecLog;
    }
  }
  EXPECT_GT(shots, 0) << "no shot in " << c.golden;
}

const FragmentedPeerCase kFragmentedPeerCases[] = {
    {"fragmented_fat32", "fragmented/fragmented_fat32.img.gz", "fragmented/fragmented_fat32.golden.tsv",
     false},
    {"fragmented_exfat", "fragmented/fragmented_exfat.img.gz", "fragmented/fragmented_exfat.golden.tsv",
     true},
    {"fragmented_interleaved", "fragmented/fragmented_interleaved.img.gz",
     "fragmented/fragmented_interleaved.golden.tsv", false},
};

INSTANTIATE_TEST_SUITE_P(Cards, FragmentedPeerTest, ::testing::ValuesIn(kFragmentedPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The quick-formatted exFAT card: every file that tsk_recover gives back comes back from a run
// without flags with its exact content under its own name, and below its own folder where that
// folder's entry set survived (a folder whose set stood in the old root gets a made-up name,
// which tsk_recover's orphan folder has too).
TEST(PeerRecoverTableTest, QuickFormattedExFATComesBackWithNamesAndFolders) {
  ASSERT_TRUE(TskRecoverInstalled())
      << "tsk_recover is not installed: install the Debian package sleuthkit (scripts/install-deps.sh does)";
  ImageFixture image("exfat/quickformat_exfat.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir work("peer-quickformat-" + std::to_string(::getpid()));
  const fs::path tskOut = work.Path() / "tsk", velmoraOut = work.Path() / "velmora";
  const std::string tskLog = RunTskRecover(image.Path(), 0, tskOut, work.Path() / "tsk.log");
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(velmoraOut.string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto pathsByHash = [](const fs::path& dir) {
    std::multimap<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) out.emplace(FileSha256Hex(e.path()), fs::relative(e.path(), dir).string());
    }
    return out;
  };
  const auto ours = pathsByHash(velmoraOut);
  const auto theirs = pathsByHash(tskOut);
  std::ifstream in(TestDataPath("exfat/quickformat_exfat.golden.tsv"));
  ASSERT_TRUE(in);
  int byTsk = 0, named = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    ASSERT_GE(f.size(), 4u) << line;
    const std::string& path = f[1];
    const std::string& hash = f[3];
    const size_t slash = path.rfind('/');
    if (!theirs.contains(hash)) continue;
    ++byTsk;
    // "DCIM/100CANON/IMG_0001.JPG" must end in "/100CANON/IMG_0001.JPG"; a file of a top
    // folder ends in its name.
    const size_t parent = slash == std::string::npos ? std::string::npos : path.rfind('/', slash - 1);
    const std::string tail =
        "/" + (parent == std::string::npos ? path.substr(slash + 1) : path.substr(parent + 1));
    bool found = false;
    const auto [from, until] = ours.equal_range(hash);
    for (auto it = from; it != until; ++it) found = found || ("/" + it->second).ends_with(tail);
    EXPECT_TRUE(found) << path << " came back from tsk_recover but not from velmora as ..." << tail;
    named += found ? 1 : 0;
  }
  std::cout << "[peer] quickformat_exfat: tsk_recover " << byTsk << " files, velmora " << named
            << " of them under their names" << std::endl;
  EXPECT_GT(byTsk, 0) << "tsk_recover " << tskLog;
}

// A new FAT, NTFS or exFAT image with a golden dump joins the comparison: it must be in the
// table.
TEST(PeerRecoverTableTest, ListsEveryImageWithAGoldenDump) {
  std::set<std::string> listed;
  for (const PeerCase& c : kPeerCases) listed.insert(c.image);
  for (const char* folder : {"fat", "ntfs", "exfat", "fragmented"}) {
    const fs::path dir = fs::path(VELMORA_TEST_DATA_DIR) / folder;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string file = e.path().filename().string();
      if (!file.ends_with(".img.gz")) continue;
      const std::string stem = file.substr(0, file.size() - 7);
      if (!fs::exists(dir / (stem + ".golden.tsv"))) continue;
      EXPECT_EQ(listed.count(std::string(folder) + "/" + file), 1u) << file;
    }
  }
}

}  // namespace
}  // namespace velmora::test
