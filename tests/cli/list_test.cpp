// `velmora list` and dynamic volumes end to end, on disk images attached read-only as loop
// devices (losetup -r -P). Only the loop devices a test attached are detached again. Where
// loop devices cannot be attached (no permission, no loop support) the tests say so and skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/named_lock.h"
#include "run_velmora.h"
#include "support/image_fixture.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the command through the shell and returns its output with trailing newlines and spaces cut
// off, so a printed device name can be used as a path directly. stderr is merged in, which lets a
// caller report why a command failed. `status` receives the raw value from pclose, where 0 means
// success, or -1 when no pipe could be opened.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  *status = ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Loop devices attached read-only with partition scanning, detached when the object goes.
class LoopDevices {
 public:
  // A failed detach is ignored, since a destructor has no way to report it. Owners declare this
  // object after their image fixtures: destruction runs in reverse, so the devices are detached
  // before the fixtures behind them go.
  ~LoopDevices() {
    for (const std::string& device : devices_) {
      int status = 0;
      Shell("losetup -d " + Quote(device), &status);
    }
  }
  // "" on success, else why the device could not be attached.
  std::string Attach(const std::string& file) {
    int status = 0;
    // -f takes the first free device and --show prints its name, which is the only way to learn
    // which one was chosen.
    const std::string out = Shell("losetup -r -P -f --show " + Quote(file), &status);
    // rfind with position 0 is a starts-with test. Output that is not a device name counts as a
    // failure even with exit status 0, and the text itself becomes the reason.
    if (status != 0 || out.rfind("/dev/loop", 0) != 0) return out.empty() ? "losetup failed" : out;
    devices_.push_back(out);
    return {};
  }
  const std::vector<std::string>& Devices() const { return devices_; }

 private:
  std::vector<std::string> devices_;
};

// This has to be a macro: GTEST_SKIP returns from the function it is written in, so inside a
// helper it would leave only the helper and the test would carry on.
#define ATTACH_OR_SKIP(loops, file)                                               \
  do {                                                                            \
    const std::string why = (loops).Attach(file);                                 \
    if (!why.empty()) GTEST_SKIP() << "cannot attach loop devices here: " << why; \
  } while (0)

// Parsing runs with exceptions off, so malformed output gives a discarded value instead of
// throwing. A bad exit status is recorded as a failure but does not stop the caller.
json ListJson(bool all) {
  const CommandResult r = RunVelmora(std::string("list --json") + (all ? " --all" : ""));
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

// Returns the first match as a pointer into `list`, so the JSON document must outlive it. The
// string check passes over entries whose key is null, such as the path of a volume without a
// device node.
const json* FindBy(const json& list, const char* key, const std::string& value) {
  for (const json& item : list) {
    if (item.contains(key) && item[key].is_string() && item[key] == value) return &item;
  }
  return nullptr;
}

struct ListedImage {
  const char* name;
  const char* image;
  const char* fileSystem;
  const char* label;
  int64_t sectors;  // of the file system; mkntfs keeps the partition's last sector for its backup
};

// The order matters: row i is later matched with image i and loop device i. The NTFS size of 30719
// is one sector short of 30720, or 15 * 2048.
const ListedImage kListed[] = {{"Fat32", "list/list_fat32.img.gz", "FAT32", "LISTFAT32", 79872},
                               {"Ntfs", "list/list_ntfs.img.gz", "NTFS", "LISTNTFS", 30719}};

TEST(VelmoraList, ShowsAttachedLoopDevicesWithTheirPartitions) {
  std::vector<std::unique_ptr<ImageFixture>> images;
  LoopDevices loops;
  for (const auto& l : kListed) {
    images.push_back(std::make_unique<ImageFixture>(l.image));
    ASSERT_TRUE(images.back()->Ok()) << images.back()->Error() << " (run tools/make_list_images.sh)";
    ATTACH_OR_SKIP(loops, images.back()->Path());
  }
  const json out = ListJson(true);
  ASSERT_TRUE(out.is_object());
  for (size_t i = 0; i < std::size(kListed); ++i) {
    SCOPED_TRACE(kListed[i].name);
    // The indexes line up because a single failed attach has already skipped the test, leaving one
    // device per row in table order.
    const std::string device = loops.Devices()[i];
    const json* disk = FindBy(out["disks"], "path", device);
    ASSERT_NE(disk, nullptr) << out.dump(1);
    EXPECT_EQ((*disk)["loop"], true);
    EXPECT_EQ((*disk)["external"], false);
    EXPECT_EQ((*disk)["bus"], "loop");
    EXPECT_EQ((*disk)["bytes"], fs::file_size(images[i]->Path()));
    EXPECT_EQ((*disk)["backingFile"], images[i]->Path());
    const json* volume = FindBy(out["volumes"], "disk", device);
    ASSERT_NE(volume, nullptr) << out.dump(1);
    // The kernel's node for the partition where it made one (some kernels scan no tables).
    if (fs::exists(device + "p1")) {
      EXPECT_EQ((*volume)["path"], device + "p1");
    } else {
      EXPECT_TRUE((*volume)["path"].is_null());
    }
    EXPECT_EQ((*volume)["partition"], 1);
    // The same partition record as `velmora info` gives for the image file.
    const CommandResult info = RunVelmora("info --json " + Quote(images[i]->Path()));
    const json partition = json::parse(info.out, nullptr, false)["partitions"][0];
    EXPECT_EQ((*volume)["start"], partition["start"]);
    EXPECT_EQ((*volume)["sectors"], partition["sectors"]);
    // The fixed numbers back up the comparison with `info`, which would still pass if both
    // commands were wrong in the same way.
    EXPECT_EQ((*volume)["start"], 2048);
    EXPECT_EQ((*volume)["sectors"], kListed[i].sectors);
    EXPECT_EQ((*volume)["fileSystem"], kListed[i].fileSystem);
    EXPECT_EQ((*volume)["label"], kListed[i].label);
    EXPECT_TRUE((*volume)["mountPoint"].is_null());
  }
  // Loop devices are not external: without --all they are left out.
  const json external = ListJson(false);
  for (const std::string& device : loops.Devices())
    EXPECT_EQ(FindBy(external["disks"], "path", device), nullptr);
  const CommandResult text = RunVelmora("list --all");
  EXPECT_NE(text.out.find(loops.Devices()[0]), std::string::npos) << text.out;
  // The quotes are part of the text searched for, so the label has to be printed quoted.
  EXPECT_NE(text.out.find("\"LISTNTFS\""), std::string::npos) << text.out;
}

// "Volume3" -> {"BIG.BIN": hash, "DOCS/NOTES.DAT": hash, ...} from tests/data/ldm/files.sha256.
std::map<std::string, std::string> ExpectedFiles(const std::string& volume) {
  std::map<std::string, std::string> files;
  std::ifstream in(fs::path(VELMORA_TEST_DATA_DIR) / "ldm" / "files.sha256");
  // Fields are split at white space, so paths in the manifest must not contain any.
  for (std::string hash, path; in >> hash >> path;) {
    // The slash in the prefix keeps "Volume1" from also matching a name like "Volume10". For
    // "Volume3/DOCS/NOTES.DAT" the cut is at 7 + 1 characters, leaving "DOCS/NOTES.DAT".
    if (path.rfind(volume + "/", 0) == 0) files[path.substr(volume.size() + 1)] = hash;
  }
  return files;
}

// Every file saved below `dir` outside "Raw Files", by its path below the volume folder.
std::map<std::string, std::string> SavedFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), dir);
    // The first path component is the volume folder. A file lying directly in `dir` has only one
    // component and is left out, as it belongs to no volume.
    if (rel.begin() == rel.end() || rel.begin()->string() == "Raw Files" || ++rel.begin() == rel.end())
      continue;
    fs::path inside;
    // Drops the volume folder's name, so the keys have the same form as those of ExpectedFiles. If
    // two volume folders held the same path, only one of them would remain in the map.
    for (auto it = ++rel.begin(); it != rel.end(); ++it) inside /= *it;
    std::ifstream file(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    files[inside.string()] = Sha256Hex(bytes.str());
  }
  return files;
}

// The member disks of one dynamic-disk group, attached as loop devices. Two copies of a group
// attached at once (another test process attaching the same images) would show each volume
// with the members of either copy, so the processes that attach them take turns.
class DynamicDisks : public testing::Test {
 protected:
  void Attach(std::initializer_list<int> disks) {
    if (!turn_.IsOpen()) {
      ASSERT_TRUE(turn_.Open("velmora-test-ldm-loops"))
          << platform::NamedLock::FilePath("velmora-test-ldm-loops");
      ASSERT_TRUE(turn_.Lock(300000)) << "another test held the dynamic-disk loop devices for 5 minutes";
    }
    for (int d : disks) {
      images_.push_back(std::make_unique<ImageFixture>("ldm/ldm_disk" + std::to_string(d) + ".img.gz"));
      ASSERT_TRUE(images_.back()->Ok()) << images_.back()->Error() << " (run tools/make_ldm_images.sh)";
      const std::string why = loops_.Attach(images_.back()->Path());
      if (!why.empty()) GTEST_SKIP() << "cannot attach loop devices here: " << why;
    }
  }
  platform::NamedLock turn_;  // released after the loop devices are detached
  std::vector<std::unique_ptr<ImageFixture>> images_;
  LoopDevices loops_;
};

TEST_F(DynamicDisks, ListShowsEachVolumeOnceWithItsMembers) {
  Attach({1, 2, 3});
  if (HasFatalFailure() || IsSkipped()) return;
  const json out = ListJson(true);
  // Volume name, then the expected type text and the number of members.
  const std::map<std::string, std::pair<std::string, size_t>> expected = {{"Volume1", {"SIMPLE", 1}},
                                                                          {"Volume2", {"SPANNED", 2}},
                                                                          {"Volume3", {"STRIPPED", 3}},
                                                                          {"Volume4", {"MIRROR", 2}},
                                                                          {"Volume5", {"RAID5", 3}}};
  for (const auto& [name, what] : expected) {
    SCOPED_TRACE(name);
    const json* v = FindBy(out["volumes"], "path", "dynamic:VelmoraDg0/" + name);
    ASSERT_NE(v, nullptr) << out.dump(1);
    EXPECT_EQ((*v)["dynamic"], true);
    EXPECT_EQ((*v)["type"], what.first);
    // All five volumes have the same usable size, 73728 sectors, whatever their layout: the
    // mirror's second copy and the RAID5 parity must not be counted.
    EXPECT_EQ((*v)["sectors"], 36 * 2048);
    EXPECT_EQ((*v)["fileSystem"], "FAT32");
    // substr(6) cuts off "Volume", so "Volume3" is expected to carry the label "DYNVOL3".
    EXPECT_EQ((*v)["label"], "DYNVOL" + name.substr(6));
    EXPECT_EQ((*v)["members"].size(), what.second);
    for (const json& m : (*v)["members"]) {
      EXPECT_NE(std::find(loops_.Devices().begin(), loops_.Devices().end(), m["disk"].get<std::string>()),
                loops_.Devices().end());
    }
  }
}

// Adds only the parameter interface, because DynamicDisks already derives from testing::Test and
// TestWithParam would bring in a second copy of that base.
class DynamicRecover : public DynamicDisks, public testing::WithParamInterface<const char*> {};

TEST_P(DynamicRecover, BringsBackEveryFileWithItsExactContent) {
  Attach({1, 2, 3});
  if (HasFatalFailure() || IsSkipped()) return;
  TempDir out(std::string("ldm-") + GetParam());
  const CommandResult r = RunVelmora(std::string("recover dynamic:VelmoraDg0/") + GetParam() +
                                     " --no-raw -q --to " + Quote(out.Path().string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Comparing whole maps catches missing files, extra files and changed content at once.
  EXPECT_EQ(SavedFiles(out.Path()), ExpectedFiles(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Volumes, DynamicRecover,
                         testing::Values("Volume1", "Volume2", "Volume3", "Volume4", "Volume5"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // The parameter can serve as the test name because it holds only
                           // letters and digits, which is what gtest accepts here.
                           return std::string(info.param);
                         });

TEST_F(DynamicDisks, Raid5WithOneMemberMissingIsRebuiltFromParity) {
  // The third disk is left out on purpose. RAID5 survives the loss of one member, as each lost
  // block is the XOR of the blocks in the same stripe on the others, so the result must equal that
  // of the complete set.
  Attach({1, 2});
  if (HasFatalFailure() || IsSkipped()) return;
  TempDir out("ldm-raid5-degraded");
  const CommandResult r =
      RunVelmora("recover dynamic:VelmoraDg0/Volume5 --no-raw -q --to " + Quote(out.Path().string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(SavedFiles(out.Path()), ExpectedFiles("Volume5"));
}

// Needs no loop devices, so it also runs where the other tests skip.
TEST(DynamicSource, UnknownNameCannotBeOpened) {
  const CommandResult r = RunVelmora("info dynamic:NoSuchGroup/NoVolume");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot open dynamic:NoSuchGroup/NoVolume"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora::test
