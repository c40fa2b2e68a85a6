// The dynamic volumes of the three member disks that tools/make_ldm_images.sh builds, whole,
// with a member disk missing, and with their databases damaged in chosen fields.
#include "storage/dynamic/dynamic_volumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scanners/file_system_probes.h"
#include "storage/devices/disk_dev.h"
#include "storage/dynamic/ldm_vblk.h"
#include "support/image_fixture.h"

namespace velmora::test {
namespace {

// 73,728 sectors, or 36 MiB at 512 bytes each, whatever the volume's type. The comparison loop
// below steps by 2,048 sectors and relies on this being a multiple of it.
constexpr int64_t kVolumeSectors = 36 * 2048;

// A device that answers some sectors from its own copies: a database damaged on one disk
// without copying the whole image.
class OverlayDev : public IStorageDev {
 public:
  // The base is borrowed, not owned, and has to outlive the overlay.
  explicit OverlayDev(IStorageDev* base) : base_(base) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    // The base fills the whole range first and the patched sectors are then copied over it, so the
    // order matters. With start 100, a patch for sector 103 lands 3 sectors into the buffer.
    if (!base_->ReadSectors(buffer, start, count)) return false;
    for (const auto& [sector, bytes] : patches_) {
      if (sector >= start && sector < start + count) {
        std::memcpy(static_cast<uint8_t*>(buffer) + (sector - start) * SECTOR_SIZE, bytes.data(),
                    SECTOR_SIZE);
      }
    }
    return true;
  }
  int64_t GetSectorCount() override { return base_->GetSectorCount(); }
  int GetDeviceType() override { return DEV_DISK; }

  // Gives a writable copy of one sector, loaded from the base on first use. Later calls return the
  // same copy, so changes add up. The reference stays valid while other sectors are patched,
  // because inserting into a std::map does not move its elements.
  std::array<uint8_t, SECTOR_SIZE>& Patch(int64_t sector) {
    auto it = patches_.find(sector);
    if (it == patches_.end()) {
      it = patches_.emplace(sector, std::array<uint8_t, SECTOR_SIZE>{}).first;
      base_->ReadSectors(it->second.data(), sector, 1);
    }
    return it->second;
  }

 private:
  IStorageDev* base_;
  std::map<int64_t, std::array<uint8_t, SECTOR_SIZE>> patches_;
};

// The images are prepared once per suite, as static state, while the disks and overlays are
// created anew for each test, so a patch made by one test does not reach the next. Tests choose
// disks with Disks, run the reader over them with Read and look volumes up with Find; damage goes
// through PatchRecord before the read.
class LdmImages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int d = 1; d <= 3; ++d) {
      images_.push_back(std::make_unique<ImageFixture>("ldm/ldm_disk" + std::to_string(d) + ".img.gz"));
    }
  }
  // LdmDamage derives from this fixture and shares the static list, with its own set-up and
  // tear-down run. Without the clear, the second suite would append three more images to the first
  // three.
  static void TearDownTestSuite() { images_.clear(); }

  void SetUp() override {
    for (const auto& image : images_) {
      // A fatal failure in SetUp keeps the test body from running, so tests can count on three
      // open disks.
      ASSERT_TRUE(image->Ok()) << image->Error() << " (run tools/make_ldm_images.sh)";
      disks_.push_back(std::make_unique<CDiskDev>(image->Path()));
      ASSERT_TRUE(disks_.back()->IsOpen());
      disks_.back()->GetSectorCount();
      overlays_.push_back(std::make_unique<OverlayDev>(disks_.back().get()));
    }
  }

  // Disk numbers count from 1 and the order given is kept: {3, 2, 1} hands the reader the third
  // disk first. The reader gets the overlays, not the disks beneath them, so it sees any patches.
  std::vector<IStorageDev*> Disks(std::initializer_list<int> which) {
    std::vector<IStorageDev*> out;
    for (int d : which) out.push_back(overlays_[static_cast<size_t>(d - 1)].get());
    return out;
  }

  // A new reader is made for each call, so the notes belong to that read alone. The volumes
  // returned still refer to the fixture's overlays and must not be used after the test ends.
  DynamicVolumeRecordList Read(const std::vector<IStorageDev*>& disks,
                               std::vector<std::string>* notes = nullptr) {
    CDynamicVolumeReader reader(MakeFileSystemProbeSteps());
    DynamicVolumeRecordList records;
    reader.ReadDynamicVolumes(disks, records);
    if (notes) *notes = reader.Notes();
    return records;
  }

  // The pointer belongs to the list, so callers keep the list in a variable for as long as they
  // use the result. Null means that no volume has that name.
  static const DynamicVolumeRecord* Find(const DynamicVolumeRecordList& records, const std::string& name) {
    for (const auto& r : records) {
      if (r->device->GetInfo().volumeName == name) return r.get();
    }
    return nullptr;
  }

  // Calls `patch` with the slot bytes (in a patched sector copy) of the record of `type` whose
  // name is `name`, on every disk's database.
  void PatchRecord(uint8_t type, const std::string& name, const std::function<void(uint8_t* slot)>& patch) {
    bool found = false;
    // Each disk carries its own copy of the database. All of them are changed, so the damage is
    // there whichever copy the reader uses.
    for (auto& overlay : overlays_) {
      const int64_t configStart = overlay->GetSectorCount() - 2048;
      // The database occupies the last 2,048 sectors of the disk. Within it, 22 sectors from the
      // 18th on are searched, each holding four 128-byte slots, so a record beyond those 88 slots
      // would not be found.
      for (int64_t sector = configStart + 18; sector < configStart + 40; ++sector) {
        for (size_t at = 0; at < SECTOR_SIZE; at += VBLK_SLOT_SIZE) {
          uint8_t* slot = overlay->Patch(sector).data() + at;
          if (std::memcmp(slot, "VBLK", 4) != 0 || slot[19] != type) continue;
          // Offset 24 holds the length of the id, and the name's length byte follows the id's
          // bytes. With an id of one byte, the name's length is at 24 + 1 + 1 = 26 and its text
          // starts at 27.
          const size_t nameAt = 24 + 1 + slot[24];
          if (std::string(reinterpret_cast<char*>(slot + nameAt + 1), slot[nameAt]) != name) continue;
          patch(slot);
          found = true;
        }
      }
    }
    // Without this check, a record renamed in the images would leave the database undamaged, and
    // the test would then fail for a reason hard to trace.
    ASSERT_TRUE(found) << "no record " << name;
  }

  static std::vector<std::unique_ptr<ImageFixture>> images_;
  std::vector<std::unique_ptr<CDiskDev>> disks_;
  // Declared after the disks so that it is destroyed before them, since each overlay points to its
  // disk.
  std::vector<std::unique_ptr<OverlayDev>> overlays_;
};

std::vector<std::unique_ptr<ImageFixture>> LdmImages::images_;

struct VolumeExpectation {
  const char* name;
  const char* typeName;
  size_t members;
};

// The order matters: the position in the table also gives the expected volume label, DYNVOL1 for
// the first entry up to DYNVOL5 for the last. The type names are spelled as the records spell
// them.
const VolumeExpectation kVolumes[] = {{"Volume1", "SIMPLE", 1},
                                      {"Volume2", "SPANNED", 2},
                                      {"Volume3", "STRIPPED", 3},
                                      {"Volume4", "MIRROR", 2},
                                      {"Volume5", "RAID5", 3}};

TEST_F(LdmImages, EveryVolumeOnceWithItsTypeSizeMembersAndFileSystem) {
  const auto records = Read(Disks({1, 2, 3}));
  // Five records in total, together with a successful lookup of five different names, mean that no
  // volume is listed twice.
  ASSERT_EQ(records.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kVolumes[i].name);
    const DynamicVolumeRecord* r = Find(records, kVolumes[i].name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->typeName, kVolumes[i].typeName);
    EXPECT_EQ(r->sizeSectors, kVolumeSectors);
    EXPECT_EQ(r->fileSystemType, FS_FAT32);
    EXPECT_EQ(r->volumeLabel, u"DYNVOL" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
    EXPECT_EQ(r->device->GetInfo().groupName, "VelmoraDg0");
    std::vector<DynamicMember> members;
    r->device->GetMembers(members);
    EXPECT_EQ(members.size(), kVolumes[i].members);
    for (const auto& m : members) EXPECT_NE(m.disk, nullptr);
  }
}

TEST_F(LdmImages, StripedMembersAreInColumnOrderWith64KiBStripes) {
  // The disks are passed in reverse, so the member order checked below has to come from the
  // database and not from the order of the arguments.
  const auto records = Read(Disks({3, 2, 1}));
  const DynamicVolumeRecord* striped = Find(records, "Volume3");
  ASSERT_NE(striped, nullptr);
  // 128 sectors of 512 bytes are 64 KiB.
  EXPECT_EQ(striped->device->GetInfo().stripeSectors, 128);
  std::vector<DynamicMember> members;
  striped->device->GetMembers(members);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].disk, overlays_[0].get());
  EXPECT_EQ(members[1].disk, overlays_[1].get());
  EXPECT_EQ(members[2].disk, overlays_[2].get());
}

TEST_F(LdmImages, WithoutTheThirdDiskRaid5IsRebuiltFromParityAndTheMirrorReadsItsOtherPlex) {
  auto whole = Read(Disks({1, 2, 3}));
  std::vector<std::string> notes;
  auto degraded = Read(Disks({1, 2}), &notes);
  for (const char* name : {"Volume4", "Volume5"}) {
    SCOPED_TRACE(name);
    const DynamicVolumeRecord* a = Find(whole, name);
    const DynamicVolumeRecord* b = Find(degraded, name);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sizeSectors, kVolumeSectors);
    std::vector<uint8_t> expected(2048 * SECTOR_SIZE);
    std::vector<uint8_t> actual(2048 * SECTOR_SIZE);
    // Walks the whole volume in 36 steps of 1 MiB, so rows with parity on each of the members are
    // compared. The assertion inside stops at the first differing step and names its sector.
    for (int64_t s = 0; s < kVolumeSectors; s += 2048) {
      ASSERT_TRUE(a->device->ReadSectors(expected.data(), s, 2048));
      ASSERT_TRUE(b->device->ReadSectors(actual.data(), s, 2048));
      ASSERT_EQ(actual, expected) << "at sector " << s;
    }
  }
  // Matching data is not enough: the reader also has to say in a note that the volume depends on
  // parity.
  EXPECT_NE(
      std::find_if(notes.begin(), notes.end(),
                   [](const std::string& n) { return n.find("rebuilt from parity") != std::string::npos; }),
      notes.end());
  // The striped volume is still listed: its third member's stripes read as zeros.
  EXPECT_NE(Find(degraded, "Volume3"), nullptr);
}

TEST_F(LdmImages, TwoMissingDisksLeaveNoRaid5) {
  std::vector<std::string> notes;
  const auto records = Read(Disks({1}), &notes);
  // One disk is still enough for the simple volume, whereas RAID5 can make up for one absent
  // member but not for two.
  EXPECT_NE(Find(records, "Volume1"), nullptr);
  EXPECT_EQ(Find(records, "Volume5"), nullptr);
  EXPECT_EQ(Find(records, "Volume4"), nullptr);
}

// Runs the command through the shell and returns its standard output; error output is dropped so
// that it cannot mix with the JSON. The status is the raw value from pclose, 0 for a clean exit,
// or -1 when the pipe could not be opened.
std::string RunShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  *status = ::pclose(pipe);
  return out;
}

// ldmtool reads the same member images on its own: the volumes, their types and sizes, and
// every member's disk, start and size must agree.
TEST_F(LdmImages, LdmtoolSeesTheSameVolumesAndMembers) {
  int status = 0;
  // The shell's own lookup gives a non-zero status when the tool is absent. The test is then
  // skipped, not failed.
  RunShell("command -v ldmtool", &status);
  if (status != 0) GTEST_SKIP() << "ldmtool is not installed (Debian package ldmtool)";
  std::string devices;
  for (const auto& image : images_) devices += " -d '" + image->Path() + "'";
  // The last two arguments turn exceptions off: unreadable output gives a discarded value, which
  // is not an array, so the next assertion fails with a message instead of the parser throwing.
  const auto groups = nlohmann::json::parse(RunShell("ldmtool" + devices + " scan", &status), nullptr, false);
  ASSERT_TRUE(groups.is_array() && groups.size() == 1) << groups.dump();
  const std::string group = groups[0];
  auto show = [&](const std::string& what) {
    return nlohmann::json::parse(RunShell("ldmtool" + devices + " show " + what, &status), nullptr, false);
  };
  // Maps the tool's type names to those of the records. A type that is not in the table makes at()
  // throw, which fails the test.
  const std::map<std::string, std::string> typeNames = {{"simple", "SIMPLE"},
                                                        {"spanned", "SPANNED"},
                                                        {"striped", "STRIPPED"},
                                                        {"mirrored", "MIRROR"},
                                                        {"RAID5", "RAID5"}};
  const auto records = Read(Disks({1, 2, 3}));
  const auto dg = show("diskgroup " + group);
  ASSERT_EQ(dg["name"], "VelmoraDg0");
  // Equal counts here, plus a lookup by name for each volume below, show that neither side lists a
  // volume the other lacks.
  ASSERT_EQ(dg["volumes"].size(), records.size());
  for (const auto& name : dg["volumes"]) {
    SCOPED_TRACE(name.get<std::string>());
    const auto volume = show("volume " + group + " " + name.get<std::string>());
    const DynamicVolumeRecord* r = Find(records, name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(typeNames.at(volume["type"]), r->typeName);
    EXPECT_EQ(volume["size"].get<int64_t>(), r->sizeSectors);
    // A chunk size of 0 means that the tool reports no stripes for this volume, so there is
    // nothing to compare.
    if (volume["chunk-size"].get<int64_t>() != 0) {
      EXPECT_EQ(volume["chunk-size"].get<int64_t>(), r->device->GetInfo().stripeSectors);
    }
    std::vector<DynamicMember> members;
    r->device->GetMembers(members);
    ASSERT_EQ(volume["partitions"].size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      const auto part = show("partition " + group + " " + volume["partitions"][i].get<std::string>());
      const auto disk = show("disk " + group + " " + part["disk"].get<std::string>());
      // The tool gives a partition's start relative to the disk's data area, while diskStart
      // counts from the first sector of the disk, so the start of the data area is added. Members
      // and partitions are compared position by position, so their order has to agree too.
      EXPECT_EQ(members[i].diskStart, disk["data-start"].get<int64_t>() + part["start"].get<int64_t>());
      EXPECT_EQ(members[i].sectorCount, part["size"].get<int64_t>());
      // Turns the member's device pointer back into a position. Overlays and images are filled in
      // the same order, so that position also selects the image whose path the tool should report.
      const auto at = std::find_if(overlays_.begin(), overlays_.end(),
                                   [&](const auto& o) { return o.get() == members[i].disk; });
      ASSERT_NE(at, overlays_.end());
      EXPECT_EQ(images_[static_cast<size_t>(at - overlays_.begin())]->Path(), disk["device"]);
    }
  }
}

// Each case changes one field of one named record, then states which volume may vanish and a piece
// of text that at least one note must contain.
struct DamageCase {
  const char* name;
  uint8_t type;
  const char* record;
  std::function<void(uint8_t* slot)> patch;
  const char* missingVolume;  // "" when every volume stays
  const char* note;
};

class LdmDamage : public LdmImages, public testing::WithParamInterface<DamageCase> {};

TEST_P(LdmDamage, GivesNoVolumeOrADegradedOneWithALogLine) {
  const DamageCase& c = GetParam();
  PatchRecord(c.type, c.record, c.patch);
  std::vector<std::string> notes;
  const auto records = Read(Disks({1, 2, 3}), &notes);
  for (const auto& v : kVolumes) {
    const bool gone = std::string(v.name) == c.missingVolume;
    // Checked for all five volumes, so damage to one record must not take an unrelated volume with
    // it.
    EXPECT_EQ(Find(records, v.name) == nullptr, gone) << v.name;
  }
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [&](const std::string& n) { return n.find(c.note) != std::string::npos; }),
            notes.end())
      << "no note with '" << c.note << "'";
}

// Stores the high byte first, as the database does: 200 becomes 0x00 0xC8.
void SetBE16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

// The n-th variable field of a record, counted from its fields at offset 24, with `fixed`
// bytes skipped after the given fields.
uint8_t* Field(uint8_t* slot, std::initializer_list<std::pair<bool, size_t>> walk) {
  uint8_t* at = slot + 24;
  // A true entry skips a variable field, its length byte plus as many bytes as it says, and
  // ignores the size; a false entry skips exactly size bytes. A one-byte variable field therefore
  // moves the pointer by 2. When the target is itself variable, the result points to its length
  // byte and its data starts at index 1.
  for (const auto& [variable, size] : walk) at += variable ? 1 + *at : size;
  return at;
}

// Offsets 4 and 14 of a slot hold its sequence number and the number of parts in its record.
// Raising that number to 2 for a record stored in one slot makes it incomplete, so its volume is
// lost. A sequence number out of range or a stripe size of 0 costs no volume and only leaves a
// note.
INSTANTIATE_TEST_SUITE_P(
    Databases, LdmDamage,
    testing::Values(
        DamageCase{"SequenceNumbersOutOfOrder", VBLK_TYPE_VOLUME, "Volume2",
                   [](uint8_t* slot) { std::memset(slot + 4, 0xFF, 4); }, "", "past the VMDB"},
        DamageCase{"RecordCountPastTheVmdb", VBLK_TYPE_VOLUME, "Volume5",
                   [](uint8_t* slot) { SetBE16(slot + 14, 200); }, "Volume5", "parts found"},
        DamageCase{"MultiPartRecordWithAMissingPart", VBLK_TYPE_VOLUME, "Volume3",
                   [](uint8_t* slot) { SetBE16(slot + 14, 2); }, "Volume3", "1 of 2 parts"},
        // The partition's disk id (after id, name, 12 bytes, start, offset, size, parent).
        DamageCase{"PartitionNamesAMissingDisk", VBLK_TYPE_PARTITION, "Disk3-03",
                   [](uint8_t* slot) {
                     // The 28 fixed bytes are the 12 plus two 8-byte numbers, the start and the
                     // offset. Index 0 is the id's length, which stays as it is, and index 1 is
                     // its first byte.
                     uint8_t* disk = Field(slot, {{true, 0}, {true, 0}, {false, 28}, {true, 0}, {true, 0}});
                     disk[1] = 99;
                   },
                   "Volume3", "does not list"},
        // The component's stripe size (after id, name, state, type, 4 bytes, count, 16 bytes,
        // parent and one zero byte).
        DamageCase{"StripeSizeZero", VBLK_TYPE_COMPONENT, "Volume3-01",
                   [](uint8_t* slot) {
                     uint8_t* stripe = Field(slot, {{true, 0},
                                                    {true, 0},
                                                    {true, 0},
                                                    {false, 5},
                                                    {true, 0},
                                                    {false, 16},
                                                    {true, 0},
                                                    {false, 1}});
                     stripe[1] = 0;
                   },
                   "", "stripe size 0"},
        DamageCase{"ComponentCountsMorePartitions", VBLK_TYPE_COMPONENT, "Volume5-01",
                   [](uint8_t* slot) {
                     // The count is a variable field, so its value is at index 1. Volume5 has
                     // three partitions, and a count of 4 no longer matches them.
                     uint8_t* count = Field(slot, {{true, 0}, {true, 0}, {true, 0}, {false, 5}});
                     count[1] = 4;
                   },
                   "Volume5", "lists 4 partitions"},
        DamageCase{"UnknownVolumeType", VBLK_TYPE_VOLUME, "Volume1",
                   [](uint8_t* slot) {
                     // The type is a fixed byte with no length before it, so it is written through
                     // the pointer itself and not at index 1.
                     uint8_t* type = Field(slot, {{true, 0}, {true, 0}, {true, 0}, {true, 0}, {false, 14}});
                     *type = 9;
                   },
                   "Volume1", "volume type 9"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::test
