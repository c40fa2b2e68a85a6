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
  EXPECT_EQ(r.status, expectedStatus) << r.err;
  SavedFiles saved;
  if (r.status != expectedStatus) return saved;
  if (summary) *summary = Json::parse(r.out);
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
                      ContainerCase{"FlatVmdkDescriptor", "card-flat.vmdk", "vmdk", 1},
                      ContainerCase{"Qcow2", "card.qcow2", "qcow", 1},
                      ContainerCase{"SplitNamedByFirstPiece", "split/card.000", "split", 4},
                      ContainerCase{"SplitNamedByLaterPiece", "split/card.002", "split", 4},
                      ContainerCase{"SplitLettered", "letters/card.ac", "split", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The card's files all lie in its first 2.5 MB; the fourth 1 MiB segment starts after them.
TEST(ContainerDamageTest, SegmentSetWithASegmentMissingGivesWhatLiesBeforeTheGap) {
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
  const int64_t start = ranges[0][0];
  const int64_t count = ranges[0][1];
  EXPECT_GT(start, 2474496 / 512);   // after the last file's first byte
  EXPECT_LT(start, 4 * 2048);        // in the fourth segment at the latest
  EXPECT_EQ(start + count, 131072);  // the later segments cannot be reached without it
}

}  // namespace
}  // namespace velmora::test
