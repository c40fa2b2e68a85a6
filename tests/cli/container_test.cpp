// Sources in containers end to end: the demo card converted at test time by ewfacquire,
// qemu-img and split reads as the same disk as the raw card, with the same partitions and
// the same recovered files, and a segment set with a segment missing gives what lies before
// the gap, with the rest marked unreadable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The demo card and its containers, made once for all cases of this file.
class Containers {
 public:
  Containers() : dir_("containers"), card_("demo/card.img.gz") {
    if (!card_.Ok()) {
      error_ = card_.Error();
      return;
    }
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/make_container_images.sh";
    if (std::system((script + " " + Quote(card_.Path()) + " " + Quote(dir_.Path().string())).c_str()) != 0) {
      error_ = "tools/make_container_images.sh failed";
    }
  }
  const std::string& Error() const { return error_; }
  std::string Raw() const { return card_.Path(); }
  std::string File(const std::string& name) const { return (dir_.Path() / name).string(); }
  const fs::path& Dir() const { return dir_.Path(); }

 private:
  TempDir dir_;
  ImageFixture card_;
  std::string error_;
};

Containers& Shared() {
  static Containers containers;
  return containers;
}

Json InfoJson(const std::string& source) {
  const CommandResult r = RunVelmora("info " + Quote(source) + " --json -");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? Json::parse(r.out) : Json::object();
}

// originalPath -> (size, sha256, damaged) of every file `recover` saved from `source`.
using SavedFiles = std::map<std::string, std::tuple<int64_t, std::string, bool>>;

SavedFiles Recover(const std::string& source, int expectedStatus, Json* summary = nullptr) {
  TempDir out("container-recover");
  const fs::path to = out.Path() / "out";
  const CommandResult r =
      RunVelmora("recover " + Quote(source) + " --to " + Quote(to.string()) + " -q --json -");
  EXPECT_EQ(r.status, expectedStatus) << r.err << r.out;
  SavedFiles saved;
  if (summary) *summary = Json::parse(r.out, nullptr, false);
  if (r.status != expectedStatus) return saved;
  std::ifstream in(to / "report.json");
  const Json report = Json::parse(in, nullptr, false);
  if (report.is_discarded()) return saved;
  for (const auto& f : report["files"]) {
    saved[f["originalPath"]] = {f["size"].get<int64_t>(), f["sha256"].get<std::string>(),
                                f["damaged"].get<bool>()};
  }
  return saved;
}

struct ContainerCase {
  const char* name;
  const char* file;    // below the containers' folder
  const char* format;  // the container's "format" in info --json
  size_t files;        // how many files make it up
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ContainerSourceTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerSourceTest, InfoShowsTheDiskInsideWithTheRawPartitions) {
  ASSERT_EQ(Shared().Error(), "");
  const Json raw = InfoJson(Shared().Raw());
  const Json inside = InfoJson(Shared().File(GetParam().file));
  ASSERT_TRUE(inside.contains("container")) << inside.dump();
  EXPECT_EQ(inside["container"]["format"], GetParam().format);
  EXPECT_EQ(inside["container"]["files"].size(), GetParam().files);
  EXPECT_EQ(inside["kind"], "image");
  EXPECT_EQ(inside["sectors"], raw["sectors"]);
  EXPECT_EQ(inside["bytes"], raw["bytes"]);
  EXPECT_EQ(inside["partitions"], raw["partitions"]);
  EXPECT_FALSE(raw.contains("container"));
}

TEST_P(ContainerSourceTest, RecoverGivesTheRawCardsFiles) {
  ASSERT_EQ(Shared().Error(), "");
  const SavedFiles raw = Recover(Shared().Raw(), 0);
  ASSERT_GE(raw.size(), 8u);
  EXPECT_EQ(Recover(Shared().File(GetParam().file), 0), raw);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ContainerSourceTest,
    ::testing::Values(ContainerCase{"E01", "card.E01", "ewf", 1},
                      ContainerCase{"E01Segments", "segments/card.E01", "ewf", 67},
                      ContainerCase{"E01NamedByLaterSegment", "segments/card.E05", "ewf", 67},
                      ContainerCase{"DynamicVhd", "card.vhd", "vhd", 1},
                      ContainerCase{"FixedVhd", "card-fixed.vhd", "vhd", 1},
                      ContainerCase{"Vhdx", "card.vhdx", "vhdx", 1},
                      ContainerCase{"SparseVmdk", "card.vmdk", "vmdk", 1},
                      ContainerCase{"FlatVmdkDescriptor", "card-flat.vmdk", "vmdk", 2},
                      ContainerCase{"Qcow2", "card.qcow2", "qcow", 1},
                      ContainerCase{"SplitNamedByFirstPiece", "split/card.000", "split", 4},
                      ContainerCase{"SplitNamedByLaterPiece", "split/card.002", "split", 4},
                      ContainerCase{"SplitLettered", "letters/card.ac", "split", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The card's files all lie in its first 2.5 MB; the fourth 1 MiB segment starts after them.
// ewfacquire puts 31 chunks of 64 sectors in each segment, so the fourth holds sectors 5952
// to 7935: those, and only those, are marked unreadable; the later segments are read.
TEST(ContainerDamageTest, SegmentSetWithASegmentMissingGivesAllButTheMissingSegment) {
  ASSERT_EQ(Shared().Error(), "");
  TempDir dir("container-gap");
  for (const auto& e : fs::directory_iterator(Shared().Dir() / "segments")) {
    if (e.path().filename() != "card.E04") fs::copy_file(e.path(), dir.Path() / e.path().filename());
  }
  const SavedFiles raw = Recover(Shared().Raw(), 0);
  Json summary;
  const SavedFiles gap = Recover((dir.Path() / "card.E01").string(), 1, &summary);
  EXPECT_EQ(gap, raw);
  const Json ranges = summary["unreadable"]["ranges"];
  ASSERT_EQ(ranges.size(), 1u) << summary.dump();
  EXPECT_EQ(ranges[0][0], 3 * 31 * 64);
  EXPECT_EQ(ranges[0][1], 31 * 64);
  const Json info = InfoJson((dir.Path() / "card.E01").string());
  EXPECT_EQ(info["container"]["files"].size(), 66u);
  // The sectors after the gap read as the raw card's.
  TempDir copy("container-gap-image");
  const fs::path image = copy.Path() / "copy.img";
  const CommandResult r =
      RunVelmora("image " + Quote((dir.Path() / "card.E01").string()) + " -q --to " + Quote(image.string()) +
                 " --map " + Quote((copy.Path() / "copy.map").string()));
  EXPECT_NE(r.status, 3) << r.err;
  std::ifstream a(Shared().Raw(), std::ios::binary);
  std::ifstream b(image, std::ios::binary);
  const std::string rawBytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  const std::string copyBytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  ASSERT_EQ(copyBytes.size(), rawBytes.size());
  constexpr size_t kGapEnd = (4 * 31 * 64) * 512;
  EXPECT_TRUE(copyBytes.compare(kGapEnd, std::string::npos, rawBytes, kGapEnd, std::string::npos) == 0);
  EXPECT_TRUE(copyBytes.compare(0, 3 * 31 * 64 * 512, rawBytes, 0, 3 * 31 * 64 * 512) == 0);
}

// A flat VMDK is a descriptor and the extent file it names: both are the files of the source,
// the descriptor first.
TEST(ContainerFilesTest, FlatVmdkListsTheExtentFileItsDescriptorNames) {
  ASSERT_EQ(Shared().Error(), "");
  const Json files = InfoJson(Shared().File("card-flat.vmdk"))["container"]["files"];
  ASSERT_EQ(files.size(), 2u) << files.dump();
  EXPECT_EQ(fs::path(files[0].get<std::string>()).filename(), "card-flat.vmdk");
  EXPECT_EQ(fs::path(files[1].get<std::string>()).filename(), "card-flat-flat.vmdk");
  EXPECT_TRUE(fs::exists(files[1].get<std::string>()));
}

// A sparse VMDK names its extent after the file it was made as ("card.vmdk"); renamed, and
// beside an empty disk of that old name, it is still read from itself.
TEST(ContainerRenameTest, RenamedSparseVmdkIsReadFromItself) {
  ASSERT_EQ(Shared().Error(), "");
  TempDir dir("container-rename");
  const fs::path renamed = dir.Path() / "evidence-copy.vmdk";
  fs::copy_file(Shared().File("card.vmdk"), renamed);
  const std::string decoy = (dir.Path() / "card.vmdk").string();
  ASSERT_EQ(std::system(("qemu-img create -q -f vmdk " + Quote(decoy) + " 64M").c_str()), 0);
  EXPECT_EQ(Recover(renamed.string(), 0), Recover(Shared().Raw(), 0));
}

// A differencing VHD over the dynamic VHD of the card, written by
// tools/make_differencing_vhd.py: it holds the pages in which a later state of the card (one
// more file, copied in by mtools) differs. Read through its parent it is that later card; its
// parent missing, or another disk in the parent's place, it is refused.
class DifferencingVhdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shared().Error(), "");
    changed_ = (dir_.Path() / "changed.raw").string();
    fs::copy_file(Shared().Raw(), changed_);
    const std::string extra = (dir_.Path() / "extra.bin").string();
    std::ofstream(extra, std::ios::binary) << std::string(300000, 'x') + "the last bytes";
    // The card's FAT32 volume starts at sector 2048.
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(changed_ + "@@1048576") + " " +
                           Quote(extra) + " ::/LATER.BIN")
                              .c_str()),
              0);
  }
  // Writes the child into `folder` (with a copy of its parent unless `withParent` is false).
  std::string MakeChild(const fs::path& folder, bool withParent, const std::string& options = "") {
    fs::create_directories(folder);
    const std::string parent = (folder / "card.vhd").string();
    fs::copy_file(Shared().File("card.vhd"), parent);
    const std::string child = (folder / "later.vhd").string();
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/make_differencing_vhd.py";
    EXPECT_EQ(std::system(("python3 " + Quote(script) + " " + Quote(parent) + " " + Quote(Shared().Raw()) +
                           " " + Quote(changed_) + " " + Quote(child) + " " + options)
                              .c_str()),
              0);
    if (!withParent) fs::remove(parent);
    return child;
  }
  TempDir dir_{"container-differencing"};
  std::string changed_;
};

TEST_F(DifferencingVhdTest, ReadsAsTheLaterCardThroughItsParent) {
  const std::string child = MakeChild(dir_.Path() / "pair", true);
  const Json info = InfoJson(child);
  EXPECT_EQ(info["container"]["format"], "vhd");
  ASSERT_EQ(info["container"]["files"].size(), 2u) << info.dump();
  EXPECT_EQ(fs::path(info["container"]["files"][1].get<std::string>()).filename(), "card.vhd");
  EXPECT_EQ(info["partitions"], InfoJson(changed_)["partitions"]);
  const SavedFiles later = Recover(changed_, 0);
  bool hasLater = false;
  for (const auto& [path, file] : later) hasLater = hasLater || path.ends_with("/LATER.BIN");
  EXPECT_TRUE(hasLater);
  EXPECT_EQ(Recover(child, 0), later);
  EXPECT_NE(later, Recover(Shared().Raw(), 0));
}

TEST_F(DifferencingVhdTest, IsRefusedWithoutItsParent) {
  const std::string child = MakeChild(dir_.Path() / "alone", false);
  const CommandResult info = RunVelmora("info " + Quote(child));
  EXPECT_EQ(info.status, 3);
  EXPECT_NE(info.err.find("the parent disk \"card.vhd\" of this differencing disk is not found"),
            std::string::npos)
      << info.err;
}

TEST_F(DifferencingVhdTest, IsRefusedOverAParentOfAnotherId) {
  const std::string child =
      MakeChild(dir_.Path() / "other", true, "--parent-id 0123456789abcdef0123456789abcdef");
  const CommandResult info = RunVelmora("info " + Quote(child));
  EXPECT_EQ(info.status, 3);
  EXPECT_NE(info.err.find("does not fit"), std::string::npos) << info.err;
}

uint64_t BigEndian64(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

uint64_t LittleEndian64(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (size_t i = 8; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

// One structure of a container overwritten: where (found from the file's own bytes), with
// what, and how the commands must end.
struct DamageCase {
  const char* name;
  const char* file;
  size_t (*offset)(const std::string& contents);
  std::string bytes;
  int status;          // of `recover`: 0 nothing lost, 1 ranges marked unreadable, 3 refused
  const char* reason;  // part of the refusal's reason (status 3)
  bool cut = false;    // the file is cut short at the offset instead
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ContainerDamageTableTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ContainerDamageTableTest, EndsWithAClearMessageOrMarkedRanges) {
  ASSERT_EQ(Shared().Error(), "");
  TempDir dir("container-damage");
  const fs::path damaged = dir.Path() / fs::path(GetParam().file).filename();
  fs::copy_file(Shared().File(GetParam().file), damaged);
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.clear();
    file.seekp(static_cast<std::streamoff>(GetParam().offset(contents)));
    file << GetParam().bytes;
    if (GetParam().cut) {
      file.close();
      fs::resize_file(damaged, GetParam().offset(contents));
    }
  }
  const CommandResult info = RunVelmora("info " + Quote(damaged.string()));
  Json summary;
  Recover(damaged.string(), GetParam().status, &summary);
  if (GetParam().status == 3) {
    EXPECT_EQ(info.status, 3);
    EXPECT_NE(info.err.find("velmora: cannot "), std::string::npos) << info.err;
    EXPECT_NE(info.err.find(GetParam().reason), std::string::npos) << info.err;
  } else {
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(summary["unreadable"]["sectors"].get<int64_t>() > 0, GetParam().status == 1) << summary.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Structures, ContainerDamageTableTest,
    ::testing::Values(
        DamageCase{"EwfFirstSectionDescriptor", "card.E01", [](const std::string&) -> size_t { return 13; },
                   std::string(64, '\xff'), 3, "gives no size"},
        DamageCase{"QcowL1TableOffset", "card.qcow2", [](const std::string&) -> size_t { return 40; },
                   std::string(8, '\xff'), 3, "level1 table offset value out of bounds"},
        DamageCase{"QcowCutInsideItsLastCluster", "card.qcow2",
                   [](const std::string& c) -> size_t { return c.size() - 1000; }, "", 3,
                   "ends inside a cluster", true},
        DamageCase{"QcowL1Table", "card.qcow2",
                   [](const std::string& c) -> size_t { return BigEndian64(c, 40); }, std::string(64, '\xff'),
                   1, ""},
        DamageCase{"VhdDynamicHeader", "card.vhd", [](const std::string&) -> size_t { return 512; },
                   std::string(64, '\0'), 3, "unsupported signature"},
        DamageCase{"VhdBlockTable", "card.vhd",
                   [](const std::string& c) -> size_t { return BigEndian64(c, 512 + 16); },
                   std::string(64, 'A'), 1, ""},
        DamageCase{"VhdxHeader", "card.vhdx", [](const std::string&) -> size_t { return 65536; },
                   std::string(8192, '\0'), 3, "unsupported signature"},
        DamageCase{"VmdkSparseHeader", "card.vmdk", [](const std::string&) -> size_t { return 4; },
                   std::string(60, '\xff'), 3, "out of bounds"},
        DamageCase{"VmdkGrainDirectory", "card.vmdk",
                   [](const std::string& c) -> size_t { return LittleEndian64(c, 56) * 512; },
                   std::string(64, '\xff'), 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
