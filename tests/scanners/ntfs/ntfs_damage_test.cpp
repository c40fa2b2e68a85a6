// Damaged input: real records out of the test image with chosen bytes corrupted, hand-made
// mapping pairs, and boot sectors that must not be taken for NTFS.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_file_properties.h"
#include "scanners/ntfs/ntfs_volume.h"

namespace velmora::test {
namespace {

// Shared by all cases: unpacking the image is the slow part.
NtfsImage& Image() {
  // Built on the first call and kept until the program ends, so a test must damage its own copy of
  // a record, never the image.
  static NtfsImage image;
  return image;
}

// Looks the record number up by path, so the tests carry no numbers tied to one build of the
// image. The list is loaded anew on each call, and an unknown path gives -1.
int64_t RecordOf(const std::string& path) {
  for (const GoldenEntry& e : LoadGolden("ntfs/ntfs_files.golden.tsv")) {
    if (e.path == path) return e.record;
  }
  return -1;
}

// The offset of an attribute in a record, found on a fixed-up copy.
size_t AttributeOffset(std::vector<uint8_t> record, uint32_t type) {
  // The record is taken by value, so the fixups change only this copy and the caller's raw bytes
  // keep their sequence numbers for validation to check. An attribute that is not found gives 0,
  // which lies in the record header and so is no real attribute offset.
  ApplyFixups(record);
  const auto a = FindAttributeInRecord(record, type, 0);
  return a ? a->OffsetInRecord() : 0;
}

// NTFS stores numbers low byte first: 0x4000 is written as 00 40.
void Put16(std::vector<uint8_t>& r, size_t offset, uint16_t v) {
  r[offset] = static_cast<uint8_t>(v);
  r[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// The corruption is applied to the raw record, before any fixups. The default file name lets a row
// leave it out unless the damage changes the name itself.
struct RecordCase {
  std::string name;
  std::function<void(std::vector<uint8_t>&)> corrupt;
  bool valid;
  std::u16string fileName = u"summary.txt";  // of a valid record
};

class DamagedRecord : public ::testing::TestWithParam<RecordCase> {};

// Validation comes first, on the raw bytes, and a record that should fail ends the test there. One
// that passes is then prepared and parsed, to prove that the accepted damage still gives a usable
// name, parent and size.
TEST_P(DamagedRecord, ValidationDecides) {
  ASSERT_EQ(Image().Error(), "");
  auto record = Image().RawRecord(RecordOf("docs/reports/2023/q1/summary.txt"));
  ASSERT_EQ(record.size(), 1024u);
  GetParam().corrupt(record);
  const auto before = record;
  EXPECT_EQ(ValidateFileRecord(record), GetParam().valid);
  EXPECT_EQ(record, before) << "validation must leave the buffer as it found it";
  if (!GetParam().valid) return;
  ASSERT_TRUE(PrepareFileRecord(record));
  NtfsFileRecordSet records(record, 0);
  int64_t parent = -1;
  const auto props = MakeProperties(records, 0, &parent, 8);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(std::u16string(props->GetName()), GetParam().fileName);
  EXPECT_EQ(parent, RecordOf("docs/reports/2023/q1"));
  EXPECT_EQ(props->GetSize(), 3000);
}

// In the name rows, 24 skips the resident attribute's header; within the value, byte 64 is the
// name's length in characters and byte 66 its first character. A length of 200 would need 66 + 400
// = 466 bytes, far more than the attribute has. Writing 1 at offset 6 sets the upper half of the
// 32-bit attribute length, making it at least 65536 in a 1024-byte record.
const RecordCase kRecordCases[] = {
    {"intact", [](std::vector<uint8_t>&) {}, true},
    {"bad_signature", [](std::vector<uint8_t>& r) { r[0] = 'X'; }, false},
    {"sequence_count_17", [](std::vector<uint8_t>& r) { Put16(r, 6, 17); }, false},
    {"sequence_offset_40", [](std::vector<uint8_t>& r) { Put16(r, 4, 40); }, false},
    {"sequence_offset_past_256", [](std::vector<uint8_t>& r) { Put16(r, 4, 258); }, false},
    // A torn write: the second sector's tail no longer holds the sequence number. The record
    // is used as read, without fixups.
    {"torn_second_sector", [](std::vector<uint8_t>& r) { r[1022] ^= 0xFF; }, true},
    {"attribute_length_past_record",
     [](std::vector<uint8_t>& r) { Put16(r, AttributeOffset(r, NTFS_ATTR_FILE_NAME) + 6, 0x0001); }, false},
    {"attribute_length_below_header",
     [](std::vector<uint8_t>& r) { r[AttributeOffset(r, NTFS_ATTR_FILE_NAME) + 4] = 8; }, false},
    {"resident_value_past_attribute",
     [](std::vector<uint8_t>& r) { Put16(r, AttributeOffset(r, NTFS_ATTR_FILE_NAME) + 16, 0x4000); }, false},
    {"name_past_attribute",
     [](std::vector<uint8_t>& r) { r[AttributeOffset(r, NTFS_ATTR_FILE_NAME) + 24 + 64] = 200; }, false},
    // Names are data: a "/" (one flipped bit away from ".") or any character Windows
    // forbids does not make the record unsound.
    {"name_with_slash",
     [](std::vector<uint8_t>& r) { r[AttributeOffset(r, NTFS_ATTR_FILE_NAME) + 24 + 66] = '/'; }, true,
     u"/ummary.txt"},
    {"name_with_characters_windows_forbids",
     [](std::vector<uint8_t>& r) {
       // Characters are UTF-16, two bytes each, so the edits step by 2 and the high bytes stay
       // zero. The first four letters, "summ", are replaced and "ary.txt" remains.
       const size_t name = AttributeOffset(r, NTFS_ATTR_FILE_NAME) + 24 + 66;
       r[name] = '?';
       r[name + 2] = ':';
       r[name + 4] = '|';
       r[name + 6] = '\\';
     },
     true, u"?:|\\ary.txt"},
    {"mapping_pair_header_0x85",
     [](std::vector<uint8_t>& r) {
       // The file's 3000 bytes cannot fit in a 1024-byte record, so its data is non-resident and
       // offset 32 holds where the mapping pairs start. The byte there is the first run's header;
       // 0x85 claims 5 length bytes and 8 offset bytes.
       const size_t a = AttributeOffset(r, NTFS_ATTR_DATA);
       r[a + r[a + 32]] = 0x85;
     },
     false},
    {"mapping_pairs_offset_past_attribute",
     [](std::vector<uint8_t>& r) { Put16(r, AttributeOffset(r, NTFS_ATTR_DATA) + 32, 0x7FFF); }, false},
};

INSTANTIATE_TEST_SUITE_P(Records, DamagedRecord, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return info.param.name; });

TEST(NtfsRecordState, ADeletedRecordGivesDeletedProperties) {
  auto record = Image().RawRecord(RecordOf("docs/small.txt"));
  ASSERT_TRUE(PrepareFileRecord(record));
  // Clears only the in-use bit of the record's flags, the one thing that tells a deleted record
  // from a live one here.
  record[22] &= static_cast<uint8_t>(~NTFS_RECORD_IN_USE);
  NtfsFileRecordSet records(record, 0);
  int64_t parent = -1;
  EXPECT_EQ(MakeProperties(records, 0, &parent)->GetState(), FILE_STATE_DELETED);
}

TEST(NtfsRecordState, EncryptedWinsOverCompressed) {
  auto record = Image().RawRecord(RecordOf("docs/small.txt"));
  ASSERT_TRUE(PrepareFileRecord(record));
  const size_t data = AttributeOffset(record, NTFS_ATTR_DATA);
  struct Case {
    uint16_t flags;
    uint16_t expected;
  };
  for (const Case& c : {Case{0, 0}, Case{NTFS_ATTR_FLAG_COMPRESSED, ATTR_COMPRESSED},
                        Case{NTFS_ATTR_FLAG_ENCRYPTED, ATTR_ENCRYPTED},
                        Case{NTFS_ATTR_FLAG_COMPRESSED | NTFS_ATTR_FLAG_ENCRYPTED, ATTR_ENCRYPTED}}) {
    SCOPED_TRACE(c.flags);
    // Overwrites the whole flags field, so no flag carries over from the case before.
    Put16(record, data + 12, c.flags);
    NtfsFileRecordSet records(record, 77);
    int64_t parent = -1;
    const auto props = MakeProperties(records, 77, &parent);
    EXPECT_EQ(props->GetAttributes() & (ATTR_COMPRESSED | ATTR_ENCRYPTED), c.expected);
    EXPECT_EQ(props->GetSize(), 19) << "a resident file shows its value length";
    EXPECT_TRUE(props->GetDataRunList()->IsResident());
    // Resident data has no clusters of its own; its single run names the record that holds it,
    // here the number 77 passed in above.
    EXPECT_EQ(props->GetDataRunList()->GetRuns().front(), (DataRun{77, 1}));
  }
}

struct PairsCase {
  std::string name;
  std::vector<uint8_t> bytes;
  int64_t clusterLimit;
  bool ok;
  std::vector<DataRun> runs;
};

class MappingPairs : public ::testing::TestWithParam<PairsCase> {};

TEST_P(MappingPairs, Decode) {
  // The run already in the list shows that decoding appends and that a failure takes nothing away.
  // It also shows that the first offset counts from 0, not from an existing run: "one_run" expects
  // 32, not 39.
  std::vector<DataRun> runs{{7, 7}};
  EXPECT_EQ(DecodeMappingPairs(GetParam().bytes, runs, GetParam().clusterLimit), GetParam().ok);
  std::vector<DataRun> expected{{7, 7}};
  expected.insert(expected.end(), GetParam().runs.begin(), GetParam().runs.end());
  EXPECT_EQ(runs, expected) << "a failed decode adds nothing";
}

constexpr int64_t kNoLimit = INT64_MAX;
// A header's low digit is the number of length bytes and its high digit the number of offset
// bytes. So 11 10 20 is 16 clusters at 32, ending at 48: a limit of 48 accepts it and 40 does not.
// A header of 01 has no offset, making a sparse run, and the next delta counts from the last real
// start: 16 + 5 = 21. Offsets are signed, so 0x800000 in three bytes takes 0x900000 back to
// 0x100000.
const PairsCase kPairsCases[] = {
    {"one_run", {0x11, 0x10, 0x20, 0x00}, kNoLimit, true, {{32, 16}}},
    {"no_terminator", {0x11, 0x10, 0x20}, kNoLimit, true, {{32, 16}}},
    {"sparse_run_keeps_position",
     {0x11, 0x02, 0x10, 0x01, 0x04, 0x11, 0x01, 0x05, 0x00},
     kNoLimit,
     true,
     {{16, 2}, {SPARSE_RUN, 4}, {21, 1}}},
    // A 3-byte offset of 0x800000 or more is a negative delta.
    {"three_byte_negative_delta",
     {0x41, 0x01, 0x00, 0x00, 0x90, 0x00, 0x31, 0x01, 0x00, 0x00, 0x80, 0x00},
     kNoLimit,
     true,
     {{0x900000, 1}, {0x100000, 1}}},
    {"start_below_zero", {0x11, 0x01, 0xFF, 0x00}, kNoLimit, false, {}},
    {"length_field_of_9", {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, kNoLimit, false, {}},
    {"length_zero", {0x11, 0x00, 0x05, 0x00}, kNoLimit, false, {}},
    {"length_above_63_bits",
     {0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
     kNoLimit,
     false,
     {}},
    {"start_overflows",
     {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
      0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
     kNoLimit,
     false,
     {}},
    {"field_cut_by_the_end", {0x31, 0x01, 0x02}, kNoLimit, false, {}},
    {"run_past_the_volume", {0x11, 0x10, 0x20, 0x00}, 40, false, {}},
    {"run_ending_at_the_volume_end", {0x11, 0x10, 0x20, 0x00}, 48, true, {{32, 16}}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, MappingPairs, ::testing::ValuesIn(kPairsCases),
                         [](const auto& info) { return info.param.name; });

TEST(NtfsBootSectorTest, OnlyTrueNtfsBootSectorsPass) {
  const auto good = Image().BootSector();
  ASSERT_TRUE(IsNtfsBootSector(good));
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // Each case changes one byte of a fresh copy, so a rejection can come only from that field.
  // Sector size is stored low byte first at 11 and 12, so 0x10 in byte 12 turns 0x0200 into
  // 0x1000, or 4096.
  for (const Case& c :
       {Case{"4096_bytes_per_sector", 12, 0x10}, Case{"cluster_of_3_sectors", 13, 3},
        Case{"reserved_sectors", 14, 1}, Case{"fat_count", 16, 2}, Case{"fat32_sector_count", 32, 1},
        Case{"no_end_marker", 510, 0}, Case{"oem_name", 3, 'X'}}) {
    SCOPED_TRACE(c.name);
    auto sector = good;
    sector[c.offset] = c.value;
    EXPECT_FALSE(IsNtfsBootSector(sector));
  }
  auto lower = good;
  lower[3] = 'n';
  EXPECT_TRUE(IsNtfsBootSector(lower)) << "the OEM name is compared ignoring case";
  EXPECT_EQ(FileRecordSize(good), 1024);
}

}  // namespace
}  // namespace velmora::test
