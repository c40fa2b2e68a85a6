// Runs that stop before the end say so: exit status 5, "complete": false, how much of the
// source was read, and no file cut short left under its own name. The interrupt is a real
// SIGINT, sent by the command to itself at a planned point (VELMORA_INTERRUPT_AT), so the
// test does not race a timer against the work.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kChunkSectors = 6144;  // the scan reads the source in chunks of this many sectors
// Carving may trail the file-system search by up to this many chunks; a scan that is stopped
// finishes the chunks the file systems have searched, so that each chunk counted was searched
// by both.
constexpr int64_t kChunksInFlight = 3;

TEST(PartialRun, AScanStoppedPartWayExitsWithFiveAndSaysHowMuchWasRead) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const std::string stopAtThree = "VELMORA_INTERRUPT_AT=scan:3";

  const CommandResult json = RunVelmora("scan " + Quote(image.Path()) + " -q --json -", stopAtThree);
  EXPECT_EQ(json.status, 5) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["complete"], false);
  EXPECT_EQ(doc["sectors"], 131072);
  EXPECT_EQ(doc["sectorsRead"], (3 + kChunksInFlight) * kChunkSectors);

  const CommandResult text = RunVelmora("scan " + Quote(image.Path()) + " -q", stopAtThree);
  EXPECT_EQ(text.status, 5);
  // The figures count what was read: 6 chunks of 3 MiB, not the 64 MiB card.
  EXPECT_NE(text.out.find("Scanned 18.0 MB of 64.0 MB"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("stopped early: results are partial"), std::string::npos) << text.out;

  const CommandResult full = RunVelmora("scan " + Quote(image.Path()) + " -q --json -");
  ASSERT_EQ(full.status, 0) << full.err;
  const auto whole = nlohmann::json::parse(full.out);
  EXPECT_EQ(whole["complete"], true);
  EXPECT_EQ(whole["sectorsRead"], 131072);
}

TEST(PartialRun, ARecoveryWhoseScanWasStoppedSavesWhatWasFoundAndSaysItIsPartial) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out("partial-scan");
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(out.Path()) + " --json -",
                 "VELMORA_INTERRUPT_AT=scan:2");
  EXPECT_EQ(r.status, 5) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["complete"], false);
  EXPECT_EQ(doc["sectorsRead"], (2 + kChunksInFlight) * kChunkSectors);
  EXPECT_EQ(doc["destination"], out.Path().string());
  EXPECT_NE(r.err.find("stopped before the end"), std::string::npos) << r.err;
}

TEST(Output, AFullStandardOutputIsAnError) {
  ImageFixture image("partitions/gpt_two.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  ASSERT_TRUE(fs::exists("/dev/full"));
  TempDir dir("stdout-full");
  const fs::path err = dir.Path() / "err";
  for (const std::string& command :
       {"info " + Quote(image.Path()), "info " + Quote(image.Path()) + " --json -", std::string("types"),
        std::string("types --json"), "scan " + Quote(image.Path()) + " -q"}) {
    SCOPED_TRACE(command);
    const int raw = std::system(
        (Quote(VELMORA_EXECUTABLE) + " " + command + " >/dev/full 2>" + Quote(err.string())).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 4);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("cannot write to standard output: No space left on device"), std::string::npos)
        << text.str();
  }
}

// The --json file is checked before the scan: a run that cannot write its result does not
// start.
TEST(Output, AnUnwritableJsonFileIsRefusedBeforeAnyWork) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir dir("json-target");
  TempDir out("json-target-out");
  for (const std::string& target :
       {(dir.Path() / "no" / "such" / "out.json").string(), dir.Path().string()}) {
    SCOPED_TRACE(target);
    const CommandResult scan = RunVelmora("scan " + Quote(image.Path()) + " -q --json " + Quote(target));
    EXPECT_EQ(scan.status, 4);
    EXPECT_NE(scan.err.find("cannot write " + target), std::string::npos) << scan.err;
    EXPECT_TRUE(scan.out.empty()) << scan.out;
    const CommandResult recover = RunVelmora("recover " + Quote(image.Path()) + " -q --to " +
                                             Quote(out.Path()) + " --json " + Quote(target));
    EXPECT_EQ(recover.status, 4);
    EXPECT_TRUE(fs::is_empty(out.Path()));
  }
}

TEST(Output, InfoWritesJsonToAFileOrToStandardOutput) {
  ImageFixture image("partitions/gpt_two.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir dir("info-json");
  const CommandResult dash = RunVelmora("info " + Quote(image.Path()) + " --json -");
  ASSERT_EQ(dash.status, 0) << dash.err;
  const auto fromStdout = nlohmann::json::parse(dash.out);
  EXPECT_EQ(fromStdout["partitions"].size(), 2u);
  const fs::path file = dir.Path() / "info.json";
  const CommandResult toFile = RunVelmora("info " + Quote(image.Path()) + " --json " + Quote(file.string()));
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  std::ifstream in(file);
  EXPECT_EQ(nlohmann::json::parse(in), fromStdout);
}

}  // namespace
}  // namespace velmora::test
