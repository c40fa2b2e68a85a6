// `velmora image`: a failing card read once into a sparse image with a GNU ddrescue map that
// ddrescuelog reads; a second run with the map asks the card only for what is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr int64_t kSector = 512;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a shell command prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The sectors the mount was asked for, from its read log.
std::set<int64_t> SectorsRead(const fs::path& log) {
  std::set<int64_t> sectors;
  std::ifstream in(log);
  for (int64_t offset = 0, size = 0; in >> offset >> size;) {
    for (int64_t s = offset / kSector; s < (offset + size + kSector - 1) / kSector; ++s) sectors.insert(s);
  }
  return sectors;
}

// What opening any image file reads before the copy starts: its first two sectors and its last
// one, where the containers keep their signatures (a VHD its footer), and sector 0 again to see
// that the source answers at all.
const std::set<int64_t> kOpeningReads = {0, 1, 81919};

void DropOpeningReads(std::set<int64_t>* read) {
  for (const int64_t s : kOpeningReads) read->erase(s);
}

// Sectors 100, 20480 to 20482 and 70000 of the 40 MiB card fail.
const std::set<int64_t> kBad = {100, 20480, 20481, 20482, 70000};
constexpr const char* kBadArgument = "100:1,20480:3,70000:1";

std::string ImageCommand(const std::string& source, const fs::path& image, const fs::path& map) {
  return "image " + Quote(source) + " -q --to " + Quote(image.string()) + " --map " + Quote(map.string());
}

TEST(ImageCommand, AFailingCardGivesItsImageAndAMapOfExactlyTheBadSectors) {
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  std::string expected = Slurp(card.Path());
  for (const int64_t s : kBad) expected.replace(static_cast<size_t>(s * kSector), kSector, kSector, '\0');
  TempDir out("image");
  const fs::path image = out.Path() / "card.img";
  const fs::path map = out.Path() / "card.map";
  {
    FaultyMount mount(card.Path(), kBadArgument);
    ASSERT_TRUE(mount.Ready()) << mount.Log();
    const CommandResult r = RunVelmora(ImageCommand(mount.Path(), image, map));
    EXPECT_EQ(r.status, 1) << "some of the source could not be read\n" << r.err << r.out;
    EXPECT_NE(r.out.find("5 sectors (2.50 KB) could not be read"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Slurp(image), expected);
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, st.st_size) << "the card's empty space is a hole in the image";
  std::string listed;
  for (const int64_t s : kBad) listed += std::to_string(s) + "\n";
  EXPECT_EQ(Output("ddrescuelog -l- -b512 " + Quote(map.string())), listed);
  EXPECT_EQ(Output("ddrescuelog -l? -b512 " + Quote(map.string())), "") << "everything was tried";

  // The second run asks the card only for the bad sectors (and what opening a source reads).
  const fs::path readLog = out.Path() / "reads";
  FaultyMount again(card.Path(), kBadArgument, 0, readLog.string());
  ASSERT_TRUE(again.Ready()) << again.Log();
  const CommandResult r = RunVelmora(ImageCommand(again.Path(), image, map));
  EXPECT_EQ(r.status, 1) << r.err << r.out;
  EXPECT_NE(r.out.find("Read 5 of the 5 sectors not yet rescued"), std::string::npos) << r.out;
  std::set<int64_t> read = SectorsRead(readLog);
  DropOpeningReads(&read);
  EXPECT_EQ(read, kBad);
  EXPECT_EQ(Slurp(image), expected);
  EXPECT_EQ(Output("ddrescuelog -l- -b512 " + Quote(map.string())), listed);
}

TEST(ImageCommand, ACardThatReadsAgainCompletesTheImage) {
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  TempDir out("image-healed");
  const fs::path image = out.Path() / "card.img";
  const fs::path map = out.Path() / "card.map";
  {
    FaultyMount mount(card.Path(), kBadArgument);
    ASSERT_TRUE(mount.Ready()) << mount.Log();
    EXPECT_EQ(RunVelmora(ImageCommand(mount.Path(), image, map)).status, 1);
  }
  const CommandResult r = RunVelmora(ImageCommand(card.Path(), image, map));
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Slurp(image), Slurp(card.Path()));
  EXPECT_EQ(Output("ddrescuelog -l- -b512 " + Quote(map.string())), "");
}

// `velmora image` started and not waited for, its output thrown away.
pid_t StartImage(const std::string& source, const fs::path& image, const fs::path& map) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string imageArg = image.string(), mapArg = map.string();
    ::execl(VELMORA_EXECUTABLE, VELMORA_EXECUTABLE, "image", source.c_str(), "-q", "--to", imageArg.c_str(),
            "--map", mapArg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The sectors a map holds as rescued, as ddrescuelog lists them.
std::set<int64_t> Rescued(const fs::path& map) {
  std::set<int64_t> sectors;
  std::istringstream lines(Output("ddrescuelog -l+ -b512 " + Quote(map.string()) + " 2>/dev/null"));
  for (int64_t s; lines >> s;) sectors.insert(s);
  return sectors;
}

struct StopCase {
  const char* name;
  int signal;
  int status;  // the exit status, or -1 for a killed process
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedImage : public ::testing::TestWithParam<StopCase> {};

// A run ended part way (Ctrl-C, or killed outright) leaves a map of what it did; the next
// run with it reads only the rest and ends with the whole image.
TEST_P(StoppedImage, TheNextRunReadsOnlyTheRest) {
  const StopCase& c = GetParam();
  ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to serve a failing card";
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  TempDir out(std::string("image-stopped-") + c.name);
  const fs::path image = out.Path() / "card.img";
  const fs::path map = out.Path() / "card.map";
  {
    // A slow card: a bad sector every MiB, each failing read taking 50 ms.
    std::string bad;
    for (int64_t s = 1024; s < 81920; s += 2048) bad += (bad.empty() ? "" : ",") + std::to_string(s) + ":1";
    FaultyMount slow(card.Path(), bad, 50);
    ASSERT_TRUE(slow.Ready()) << slow.Log();
    const pid_t pid = StartImage(slow.Path(), image, map);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Rescued(map).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
  }
  const std::set<int64_t> before = Rescued(map);
  ASSERT_FALSE(before.empty());
  ASSERT_LT(before.size(), 81920u) << "stopped before the end";

  const fs::path readLog = out.Path() / "reads";
  FaultyMount healed(card.Path(), "-", 0, readLog.string());
  ASSERT_TRUE(healed.Ready()) << healed.Log();
  const CommandResult r = RunVelmora(ImageCommand(healed.Path(), image, map));
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Slurp(image), Slurp(card.Path()));
  std::set<int64_t> read = SectorsRead(readLog);
  DropOpeningReads(&read);
  for (const int64_t s : read) ASSERT_EQ(before.count(s), 0u) << "sector " << s << " was rescued already";
  std::set<int64_t> all = before;
  all.insert(read.begin(), read.end());
  all.insert(kOpeningReads.begin(), kOpeningReads.end());
  EXPECT_EQ(all.size(), 81920u) << "every sector not rescued before is read";
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedImage,
                         ::testing::Values(StopCase{"CtrlC", SIGINT, 5}, StopCase{"Killed", SIGKILL, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  // What is at the map's name before the run ("" for nothing).
  const char* map;
  bool imageExists;
  int status;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ImageRefusal : public ::testing::TestWithParam<RefusedCase> {};

// A map that cannot be trusted is refused whole: nothing is read, and neither the map
// nor the image is touched.
TEST_P(ImageRefusal, LeavesMapAndImageAsTheyWere) {
  const RefusedCase& c = GetParam();
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  TempDir out(std::string("image-refused-") + c.name);
  const fs::path image = out.Path() / "card.img";
  const fs::path map = out.Path() / "card.map";
  if (*c.map) std::ofstream(map, std::ios::binary) << c.map;
  if (c.imageExists) std::ofstream(image, std::ios::binary) << "held";
  const CommandResult r = RunVelmora(ImageCommand(card.Path(), image, map));
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fs::exists(map) ? Slurp(map) : "", c.map);
  EXPECT_EQ(fs::exists(image) ? Slurp(image) : "", c.imageExists ? "held" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Maps, ImageRefusal,
    ::testing::Values(RefusedCase{"CutBlockLine", "0x0 + 1\n0x0 0x400 +\n0x400 0x2\n", true, 4,
                                  "cannot use the map " /* ... */},
                      RefusedCase{"Gap", "0x0 ? 1\n0x0 0x400 +\n0x800 0x400 -\n", true, 4,
                                  "line 3: the block does not start where the one before ends"},
                      RefusedCase{"NotAMap", "PK\x03\x04 binary", false, 4,
                                  "it is damaged or not a ddrescue map"},
                      RefusedCase{"OfALargerSource", "0x0 + 1\n0x0 0x10000000 ?\n", false, 4,
                                  "it is the map of another source"},
                      RefusedCase{"RescuedButNoImage", "0x0 + 1\n0x0 0x400 +\n0x400 0x27FFC00 ?\n", false, 4,
                                  "that file is missing"},
                      RefusedCase{"RescuedPastTheImage", "0x0 + 1\n0x0 0x400 +\n0x400 0x27FFC00 ?\n", true, 4,
                                  "that file is shorter"},
                      RefusedCase{"AnImageWithoutItsMap", "", true, 4, "give the map it was written with"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCommand, RefusesToWriteOverTheSourceOrTheMapOverTheImage) {
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  const std::string before = Slurp(card.Path());
  TempDir out("image-self");
  const fs::path map = out.Path() / "card.map";
  CommandResult r = RunVelmora(ImageCommand(card.Path(), card.Path(), map));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("must not be " + card.Path() + " itself"), std::string::npos) << r.err;
  r = RunVelmora(ImageCommand(card.Path(), out.Path() / "card.img", card.Path()));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(Slurp(card.Path()), before);
  r = RunVelmora(ImageCommand(card.Path(), map, map));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("must be two files"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(map));
}

TEST(ImageCommand, AMissingSourceIsRefused) {
  TempDir out("image-missing");
  const CommandResult r = RunVelmora(ImageCommand((out.Path() / "no-such-card.img").string(),
                                                  out.Path() / "card.img", out.Path() / "card.map"));
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out.Path() / "card.img"));
}

// An image folder too small for the card's data: the run ends with its own message, and the
// map (kept on another drive) still reads and claims nothing that did not reach the image.
TEST(ImageCommand, AFullDestinationStopsWithAMapOfWhatReachedTheImage) {
  ImageFixture card("failing/card_fat32.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  const std::string original = Slurp(card.Path());
  TempDir out("image-full");
  const fs::path small = out.Path() / "small";
  fs::create_directories(small);
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=256k velmora-full " + Quote(small.string())).c_str()), 0)
      << "mounting a small tmpfs needs root";
  struct Unmount {
    std::string point;
    ~Unmount() { std::system(("umount " + Quote(point)).c_str()); }
  } unmount{small.string()};
  const fs::path image = small / "card.img";
  const fs::path map = out.Path() / "card.map";
  const CommandResult r = RunVelmora(ImageCommand(card.Path(), image, map));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("No space left on device (the destination is full)"), std::string::npos) << r.err;
  ASSERT_TRUE(fs::exists(map)) << r.err;
  const std::string rescued = Output("ddrescuelog -l+ -b512 " + Quote(map.string()));
  ASSERT_FALSE(rescued.empty());
  const std::string copy = Slurp(image);
  std::istringstream lines(rescued);
  int checked = 0;
  for (int64_t s; lines >> s; ++checked) {
    ASSERT_EQ(copy.substr(static_cast<size_t>(s * kSector), kSector),
              original.substr(static_cast<size_t>(s * kSector), kSector))
        << "sector " << s << " is marked rescued";
  }
  EXPECT_LT(checked, static_cast<int>(original.size() / kSector));
}

}  // namespace
}  // namespace velmora::test
