// The VBLK slot walk, multi-slot records and the variable-length fields, on slots built here
// byte by byte so each case shows one fault.
#include "storage/dynamic/ldm_vblk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/dynamic/ldm_var_field.h"

namespace velmora::test {
namespace {

// Describes one slot as a test wants it, valid or not. Each slot gets its own fill byte, so the
// bytes of a rebuilt record show which slot they came from.
struct SlotSpec {
  uint32_t sequence;
  uint32_t group;
  uint16_t number;
  uint16_t count;
  uint32_t dataLength;  // first slots only
  uint8_t fill;         // payload byte
};

// Writes the lowest bytes of v with the most significant first, filling from the last position
// backwards. 300 in four bytes becomes 00 00 01 2C.
void PutBE(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> Slots(const std::vector<SlotSpec>& specs) {
  std::vector<uint8_t> db(specs.size() * VBLK_SLOT_SIZE, 0);
  for (size_t i = 0; i < specs.size(); ++i) {
    const size_t at = i * VBLK_SLOT_SIZE;
    std::memcpy(&db[at], "VBLK", 4);
    PutBE(db, at + 4, specs[i].sequence, 4);
    PutBE(db, at + 8, specs[i].group, 4);
    PutBE(db, at + 12, specs[i].number, 2);
    PutBE(db, at + 14, specs[i].count, 2);
    // The first slot of a record has 8 more header bytes than a continuation, so it carries 128 -
    // 24 = 104 bytes of payload against 112.
    const size_t payload = specs[i].number == 0 ? 24 : 16;
    std::memset(&db[at + payload], specs[i].fill, VBLK_SLOT_SIZE - payload);
    if (specs[i].number == 0) {
      db[at + 19] = 0x33;
      PutBE(db, at + 20, specs[i].dataLength, 4);
    }
  }
  return db;
}

// A record's expected size is the 24 header bytes of its first slot plus the data length, so 60
// data bytes give 84.
struct JoinCase {
  const char* name;
  std::vector<SlotSpec> slots;
  size_t records;
  size_t firstRecordBytes;  // 0 when no record is expected
  const char* note;         // part of the note expected, "" for none
};

class VblkJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(VblkJoin, RebuildsOrDropsRecords) {
  const JoinCase& c = GetParam();
  const std::vector<uint8_t> db = Slots(c.slots);
  const VblkScan scan = ReadVblkRecords(db);
  // Fatal, because the next check indexes the first record and would read past an empty list.
  ASSERT_EQ(scan.records.size(), c.records);
  if (c.records > 0) {
    EXPECT_EQ(scan.records[0].bytes.size(), c.firstRecordBytes);
  }
  if (std::string(c.note).empty()) {
    EXPECT_TRUE(scan.notes.empty());
  } else {
    ASSERT_FALSE(scan.notes.empty());
    EXPECT_NE(scan.notes[0].find(c.note), std::string::npos) << scan.notes[0];
  }
}

// Continuations are looked for after the first slot: one that comes before it does not count,
// which leaves 2 of 3 parts, while a slot of another group in between is passed over. In that last
// case, 150 bytes are 104 from the first slot and 46 from the third. A group of 0 is skipped
// without a note, whereas the other dropped records leave one.
INSTANTIATE_TEST_SUITE_P(
    Slots, VblkJoin,
    testing::Values(JoinCase{"OneSlot", {{1, 7, 0, 1, 60, 0xAA}}, 1, 84, ""},
                    // 300 data bytes: 104 in the first slot, 112 and 84 in the next two.
                    JoinCase{"ThreeSlots",
                             {{1, 7, 0, 3, 300, 0xAA}, {2, 7, 1, 3, 0, 0xBB}, {3, 7, 2, 3, 0, 0xCC}},
                             1,
                             324,
                             ""},
                    JoinCase{"ContinuationsOutOfPlace",
                             {{3, 7, 2, 3, 0, 0xCC}, {1, 7, 0, 3, 300, 0xAA}, {2, 7, 1, 3, 0, 0xBB}},
                             0,
                             0,
                             "2 of 3 parts"},
                    JoinCase{"SecondContinuationMissing",
                             {{1, 7, 0, 3, 300, 0xAA}, {2, 7, 1, 3, 0, 0xBB}},
                             0,
                             0,
                             "2 of 3 parts"},
                    JoinCase{"CountPastTheDatabase",
                             {{1, 7, 0, 200, 300, 0xAA}, {2, 7, 1, 200, 0, 0xBB}},
                             0,
                             0,
                             "parts found"},
                    JoinCase{"LengthPastItsSlots", {{1, 7, 0, 1, 4000000000u, 0xAA}}, 0, 0, "does not fit"},
                    JoinCase{"OtherGroupIgnored",
                             {{1, 7, 0, 2, 150, 0xAA}, {2, 8, 1, 2, 0, 0xBB}, {3, 7, 1, 2, 0, 0xCC}},
                             1,
                             174,
                             ""},
                    JoinCase{"GroupZeroSkipped", {{1, 0, 0, 1, 60, 0xAA}}, 0, 0, ""}),
    [](const testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(VblkJoin, ContinuationBytesLandInOrder) {
  const std::vector<uint8_t> db =
      Slots({{1, 7, 0, 3, 300, 0xAA}, {2, 7, 1, 3, 0, 0xBB}, {3, 7, 2, 3, 0, 0xCC}});
  const VblkScan scan = ReadVblkRecords(db);
  ASSERT_EQ(scan.records.size(), 1u);
  const auto& b = scan.records[0].bytes;
  // The checks sit on both sides of each join. The first slot gives bytes 0 to 127 with its
  // header, the second adds 112 up to 239, and the third only the 84 still needed, up to 323.
  EXPECT_EQ(b[127], 0xAA);
  EXPECT_EQ(b[128], 0xBB);
  EXPECT_EQ(b[239], 0xBB);
  EXPECT_EQ(b[240], 0xCC);
  EXPECT_EQ(b[323], 0xCC);
}

struct FieldCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int64_t number;   // VarNumber from offset 0
  size_t consumed;  // bytes consumed by it
};

class LdmVarNumber : public testing::TestWithParam<FieldCase> {};

TEST_P(LdmVarNumber, ReadsOrGivesMinusOne) {
  LdmFieldReader in(GetParam().bytes);
  EXPECT_EQ(in.VarNumber(), GetParam().number);
  // The offset matters as much as the value, since the next field is read from there.
  EXPECT_EQ(in.Offset(), GetParam().consumed);
}

// Numbers are stored with the high byte first: 01 00 80 is 65,536 + 128 = 65,664. When the length
// is unusable, only the length byte is consumed, so the offset is 1, and with no bytes at all it
// stays 0.
INSTANTIATE_TEST_SUITE_P(Fields, LdmVarNumber,
                         testing::Values(FieldCase{"OneByte", {1, 0x2A}, 42, 2},
                                         FieldCase{"ThreeBytes", {3, 0x01, 0x00, 0x80}, 0x010080, 4},
                                         FieldCase{"LengthZero", {0, 5}, -1, 1},
                                         FieldCase{"LengthPastEnd", {4, 1, 2}, -1, 1},
                                         FieldCase{"LengthAbove64", {65, 1}, -1, 1},
                                         FieldCase{"Empty", {}, -1, 0}),
                         [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST(LdmVarString, CutsToItsFieldAndStopsAtTheRecordEnd) {
  std::vector<uint8_t> bytes = {5, 'H', 'e', 'l', 'l', 'o', 9, 'x'};
  LdmFieldReader in(bytes);
  // The limit shortens the text returned, not the field: all 5 characters are passed over, so the
  // next read starts at offset 6. The length 9 found there is consumed, but only one byte follows
  // it, which leaves the offset at 7.
  EXPECT_EQ(in.VarString(3), "Hel");
  EXPECT_EQ(in.VarString(), "");  // length 9 runs past the end
  EXPECT_EQ(in.Offset(), 7u);
}

}  // namespace
}  // namespace velmora::test
