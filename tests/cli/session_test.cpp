// --session and --map from the command line: a recover from a saved scan saves the files and
// report of a direct recover without scanning; damaged sessions and the sessions of other
// sources are refused whole; a ddrescue map's bad blocks count as unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "faulty_mount.h"
#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, with no newline translation. A file that cannot be opened gives an
// empty string, not an error.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// report.json's entries without what names the destination or the time of the run.
nlohmann::json Entries(const fs::path& destination) {
  // Exceptions are off, so a missing or broken report shows up as a failed expectation below.
  nlohmann::json report = nlohmann::json::parse(Slurp(destination / "report.json"), nullptr, false);
  EXPECT_FALSE(report.is_discarded());
  // The entries are either the report's "files" member or the report itself. With the member
  // present, nothing beside it takes part in the comparison.
  nlohmann::json files = report.contains("files") ? report["files"] : report;
  std::string text = files.dump();
  // Two recovers into different folders must compare equal, so the destination is replaced inside
  // the dumped text: "/tmp/x/direct/a.jpg" and "/tmp/x/from-session/a.jpg" both become
  // "DEST/a.jpg".
  text = std::regex_replace(text, std::regex(destination.string()), "DEST");
  return nlohmann::json::parse(text);
}

// Each test gets a card image and an empty folder of its own, made before SetUp runs. session_ is
// only a path at first: the file appears when a test's first scan saves it, so no test sees
// another's session.
class SessionCliTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(image_.Ok()) << image_.Error();
    ASSERT_FALSE(dir_.Path().empty());
    session_ = (dir_.Path() / "card.session").string();
  }
  ImageFixture image_{"demo/card.img.gz"};
  TempDir dir_{"session"};
  std::string session_;
};

// Runs in a fixed order: a direct recover as the yardstick, a scan that writes the session, then
// three commands that must answer from it. "scanned" tells the two kinds of run apart.
TEST_F(SessionCliTest, RecoverFromSessionSavesWhatADirectRecoverSaves) {
  const fs::path direct = dir_.Path() / "direct";
  const fs::path fromSession = dir_.Path() / "from-session";
  const CommandResult plain =
      RunVelmora("recover -q " + Quote(image_.Path()) + " --to " + Quote(direct.string()));
  ASSERT_EQ(plain.status, 0) << plain.err;

  const CommandResult scan =
      RunVelmora("scan -q " + Quote(image_.Path()) + " --session " + Quote(session_) + " --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto scanJson = nlohmann::json::parse(scan.out);
  EXPECT_EQ(scanJson["scanned"], true);
  ASSERT_TRUE(fs::exists(session_));

  // The very command line of the scan above. The session file now exists, so it is loaded and not
  // written anew, and the results must come back unchanged.
  const CommandResult again =
      RunVelmora("scan -q " + Quote(image_.Path()) + " --session " + Quote(session_) + " --json -");
  ASSERT_EQ(again.status, 0) << again.err;
  const auto againJson = nlohmann::json::parse(again.out);
  EXPECT_EQ(againJson["scanned"], false);
  EXPECT_EQ(againJson["tree"], scanJson["tree"]);
  EXPECT_EQ(againJson["candidates"], scanJson["candidates"]);
  EXPECT_EQ(againJson["statistics"], scanJson["statistics"]);

  const CommandResult recover =
      RunVelmora("recover -q " + Quote(image_.Path()) + " --session " + Quote(session_) + " --to " +
                 Quote(fromSession.string()) + " --json -");
  ASSERT_EQ(recover.status, 0) << recover.err;
  const auto recoverJson = nlohmann::json::parse(recover.out);
  EXPECT_EQ(recoverJson["scanned"], false);
  EXPECT_EQ(Entries(fromSession), Entries(direct));
  // Guards the comparison above: two empty lists of entries would be equal too.
  EXPECT_GT(recoverJson["files"].get<int>(), 0);

  const CommandResult info =
      RunVelmora("info " + Quote(image_.Path()) + " --session " + Quote(session_) + " --json -");
  ASSERT_EQ(info.status, 0) << info.err;
  const auto infoJson = nlohmann::json::parse(info.out);
  EXPECT_EQ(infoJson["session"]["complete"], true);
  EXPECT_EQ(infoJson["session"]["scanned"], false);
}

// damage changes the session's bytes in place; message is the part of the error text that names
// this kind of damage.
struct DamageRow {
  const char* name;
  void (*damage)(std::string&);
  const char* message;
};

// The rows break different things: the length (3 bytes missing at the end), the content at full
// length (one bit of the middle byte turned over) and the whole file, replaced by unrelated text.
const DamageRow kDamage[] = {
    {"CutShort", [](std::string& s) { s.resize(s.size() - 3); }, "ends early"},
    {"ByteFlipped", [](std::string& s) { s[s.size() / 2] ^= 0x10; }, "is damaged (CRC mismatch)"},
    {"NotASession", [](std::string& s) { s = "hello\n"; }, "not a velmora session file"},
};

TEST_F(SessionCliTest, DamagedSessionIsRefusedAndKept) {
  ASSERT_EQ(RunVelmora("scan -q " + Quote(image_.Path()) + " --session " + Quote(session_)).status, 0);
  // The intact bytes stay in memory and each row damages a fresh copy, so damages never add up and
  // one scan serves all rows.
  const std::string good = Slurp(session_);
  for (const DamageRow& row : kDamage) {
    SCOPED_TRACE(row.name);
    std::string bad = good;
    row.damage(bad);
    // The unnamed stream is closed at the end of this statement, so the bytes are on file before
    // the command starts.
    std::ofstream(session_, std::ios::binary | std::ios::trunc) << bad;
    const CommandResult r = RunVelmora("recover -q " + Quote(image_.Path()) + " --session " +
                                       Quote(session_) + " --to " + Quote((dir_.Path() / row.name).string()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(session_ + " cannot be used: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(session_), bad);  // never overwritten
    // The refusal has to come before anything is recovered, so no report may exist in the row's
    // folder.
    EXPECT_FALSE(fs::exists(dir_.Path() / row.name / "report.json"));
  }
}

TEST_F(SessionCliTest, SessionOfAnotherSourceIsRefused) {
  ImageFixture other("fat/card_fat16.img.gz");
  ASSERT_TRUE(other.Ok()) << other.Error();
  ASSERT_EQ(RunVelmora("scan -q " + Quote(image_.Path()) + " --session " + Quote(session_)).status, 0);
  const CommandResult r = RunVelmora("scan -q " + Quote(other.Path()) + " --session " + Quote(session_));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot be used: it is the scan of a"), std::string::npos) << r.err;
  // The right source this time, but the session was saved without --types, so its results would
  // not answer this request.
  const CommandResult types =
      RunVelmora("scan -q " + Quote(image_.Path()) + " --types jpg --session " + Quote(session_));
  EXPECT_EQ(types.status, 2);
  EXPECT_NE(types.err.find("other scan options (--types)"), std::string::npos) << types.err;
}

TEST_F(SessionCliTest, MapBadBlocksAreUnreadableWithoutReading) {
  const fs::path map = dir_.Path() / "card.map";
  // The map must cover the image to its end, hence the size. std::hex stays in force for the
  // numbers after it: the bad run starts at 100 * 512 = 0xc800, is 0x1000 long and the last run
  // starts at 108 * 512 = 0xd800.
  const auto bytes = static_cast<int64_t>(fs::file_size(image_.Path()));
  // As ddrescue writes one: rescued, 8 bad sectors from sector 100, rescued to the end.
  std::ofstream(map) << "# Mapfile. Created by GNU ddrescue version 1.27\n"
                     << "0x00000000     +     1\n"
                     << "0x00000000  0x" << std::hex << 100 * 512 << "  +\n"
                     << "0x" << 100 * 512 << "  0x" << 8 * 512 << "  -\n"
                     << "0x" << 108 * 512 << "  0x" << bytes - 108 * 512 << "  +\n";
  const CommandResult r =
      RunVelmora("scan -q " + Quote(image_.Path()) + " --map " + Quote(map.string()) + " --json -");
  EXPECT_EQ(r.status, 1) << r.err;  // some of the source could not be read
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["unreadable"]["sectors"], 8);
  // A range is the first sector and a count, not a first and a last sector.
  EXPECT_EQ(json["unreadable"]["ranges"], nlohmann::json::parse("[[100, 8]]"));

  // The lines before stay valid; a single bad line at the end is enough for the whole map to be
  // refused.
  std::ofstream(map, std::ios::app) << "garbage line\n";
  const CommandResult damaged =
      RunVelmora("scan -q " + Quote(image_.Path()) + " --map " + Quote(map.string()));
  EXPECT_EQ(damaged.status, 2);
  EXPECT_NE(damaged.err.find("damaged or not a ddrescue map"), std::string::npos) << damaged.err;
}

// What a shell command prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  // Neither the exit status nor standard error is passed on, and a command that cannot be started
  // gives an empty string.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The sectors the mount was asked for, from its read log ("OFFSET SIZE" lines).
std::set<int64_t> SectorsRead(const fs::path& log) {
  std::set<int64_t> sectors;
  std::ifstream in(log);
  for (int64_t offset = 0, size = 0; in >> offset >> size;) {
    // The start is rounded down and the end up, so partly read sectors count: 100 bytes from
    // offset 1000 touch sectors 1 and 2. Repeated reads of a sector merge in the set.
    for (int64_t s = offset / 512; s < (offset + size + 511) / 512; ++s) sectors.insert(s);
  }
  return sectors;
}

// The first scan fills the image and the map from a card with bad sectors; the second gets the
// same two files and a read log, which shows what it still asks the card for.
TEST(ImageInScanPass, AFailingCardIsImagedByTheScanAndReadOnceOnly) {
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  // These sectors must match the mounts' "first:count" lists below, where 20480:3 stands for 20480
  // to 20482.
  const std::set<int64_t> bad = {100, 20480, 20481, 20482, 70000};
  std::string expected = Slurp(card.Path());
  // Unreadable sectors are zeros in the image. 512 bytes replace 512, so the later offsets hold.
  for (const int64_t s : bad) expected.replace(static_cast<size_t>(s * 512), 512, 512, '\0');
  TempDir out("image-pass");
  const fs::path image = out.Path() / "card.img";
  const fs::path map = out.Path() / "card.map";
  auto scan = [&](const std::string& source) {
    return RunVelmora("scan -q " + Quote(source) + " --image " + Quote(image.string()) + " --map " +
                      Quote(map.string()) + " --json -");
  };
  nlohmann::json first;
  {
    // The inner block ends this mount's lifetime before the second one is made; first is declared
    // outside to outlive it.
    FaultyMount mount(card.Path(), "100:1,20480:3,70000:1");
    ASSERT_TRUE(mount.Ready()) << mount.Log();
    const CommandResult r = scan(mount.Path());
    EXPECT_EQ(r.status, 1) << r.err;  // some of the source could not be read
    first = nlohmann::json::parse(r.out);
  }
  EXPECT_EQ(Slurp(image), expected);
  // ddrescuelog lists the blocks of one status, here the bad ones, in 512-byte units so that they
  // read as sector numbers.
  EXPECT_EQ(Output("ddrescuelog -l- -b512 " + Quote(map.string())), "100\n20480\n20481\n20482\n70000\n");
  EXPECT_EQ(Output("ddrescuelog -l? -b512 " + Quote(map.string())), "") << "the scan read every sector";

  // Again with the map: the card is asked only for what the image lacks (the bad sectors),
  // besides what opening any source reads (its first two sectors and its last one).
  const fs::path readLog = out.Path() / "reads";
  FaultyMount again(card.Path(), "100:1,20480:3,70000:1", 0, readLog.string());
  ASSERT_TRUE(again.Ready()) << again.Log();
  const CommandResult r = scan(again.Path());
  EXPECT_EQ(r.status, 1) << r.err;
  const auto second = nlohmann::json::parse(r.out);
  EXPECT_EQ(second["tree"], first["tree"]);
  std::set<int64_t> read = SectorsRead(readLog);
  // 81919 is the last of the card's 81920 sectors. Erasing a sector that was not read does
  // nothing, so these three may be read but need not be.
  for (const int64_t s : {int64_t{0}, int64_t{1}, int64_t{81919}}) read.erase(s);
  // Equality checks both directions: a good sector read again fails, and so does a bad one not
  // tried again.
  EXPECT_EQ(read, bad);
  EXPECT_EQ(Slurp(image), expected);
}

// --image alone is refused as a usage error, and the message has to name the option that is
// lacking.
TEST(ImageInScanPass, ImageNeedsItsMap) {
  ImageFixture card("demo/card.img.gz");
  ASSERT_TRUE(card.Ok());
  TempDir out("image-pass");
  const CommandResult r =
      RunVelmora("scan -q " + Quote(card.Path()) + " --image " + Quote((out.Path() / "i.img").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--map"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora::test
