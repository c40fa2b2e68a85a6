// RAR and DWG files built byte by byte from their published layouts (no packaged tool
// writes either format): RAR 4 blocks as RARLAB's technical note describes them, DWG file
// headers as the Open Design Alliance's specification describes R2000 and R2004. Each is
// carved in the three layouts of the corpus tests, then damaged in the ways the walks must
// survive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "raw/analysers/dwg_analyser.h"
#include "raw/analysers/rar_analyser.h"
#include "raw/document_fixtures.h"

namespace velmora::test {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// --- RAR 4 -------------------------------------------------------------------------------
// Block: HEAD_CRC (low 16 bits of the CRC32 of the header from HEAD_TYPE on), HEAD_TYPE,
// HEAD_FLAGS, HEAD_SIZE, then the type's fields; file and service headers carry
// PACK_SIZE (the data after the header) at 7.
Bytes RarBlock(uint8_t type, uint16_t flags, const Bytes& fields) {
  Bytes header;
  header.push_back(type);
  Put16(header, flags);
  Put16(header, static_cast<uint16_t>(7 + fields.size()));
  Append(header, fields);
  Bytes block;
  Put16(block, static_cast<uint16_t>(Crc32(header.data(), header.size())));
  Append(block, header);
  return block;
}

const Bytes RAR_MARKER = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const Bytes RAR_END = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

Bytes RarMain(uint16_t headerSize = 13) {
  Bytes fields(headerSize - 7, 0);  // RESERVED1 (16-bit), RESERVED2 (32-bit)
  return RarBlock(0x73, 0, fields);
}

// A stored member: PACK_SIZE, UNP_SIZE, HOST_OS, FILE_CRC, FTIME, UNP_VER, METHOD 0x30,
// NAME_SIZE, ATTR, the name, then the data. Flag 8000 says PACK_SIZE data follows.
Bytes RarFile(const std::string& name, const std::string& data, uint8_t hostOs = 3, uint8_t type = 0x74,
              int64_t unpackedDelta = 0) {
  Bytes fields;
  Put32(fields, static_cast<uint32_t>(data.size()));
  Put32(fields, static_cast<uint32_t>(static_cast<int64_t>(data.size()) + unpackedDelta));
  fields.push_back(hostOs);
  Put32(fields, Crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  Put32(fields, 0x57A1B1AA);  // DOS date and time
  fields.push_back(20);
  fields.push_back(0x30);
  Put16(fields, static_cast<uint16_t>(name.size()));
  Put32(fields, 0x20);
  PutText(fields, name);
  Bytes block = RarBlock(type, 0x8000, fields);
  PutText(block, data);
  return block;
}

// An old-style comment block: its 16-bit data size at 7, then the packed comment.
Bytes RarOldComment(const std::string& text) {
  Bytes fields;
  Put16(fields, static_cast<uint16_t>(text.size()));
  Put16(fields, static_cast<uint16_t>(text.size()));
  fields.push_back(20);
  fields.push_back(0x30);
  Put16(fields, 0);
  Bytes block = RarBlock(0x75, 0, fields);
  PutText(block, text);
  return block;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

const std::string FIRST_DATA(700, 'a');
const std::string SECOND_DATA = "second member's stored bytes\n";

struct RarCase {
  const char* name;
  std::function<Bytes()> build;
  int64_t limit;
  std::function<int64_t(const Bytes&)> expected;  // 0 = gives up
};

void PrintTo(const RarCase& c, std::ostream* os) { *os << c.name; }

int64_t WholeFile(const Bytes& b) { return static_cast<int64_t>(b.size()); }

const RarCase RAR_CASES[] = {
    {"TwoMembersAndEnd",
     [] {
       return Concat(
           {RAR_MARKER, RarMain(), RarFile("a.txt", FIRST_DATA), RarFile("b.txt", SECOND_DATA), RAR_END});
     },
     1000000, WholeFile},
    {"NoEndBlockEndsAfterLastBlock",
     [] {
       return Concat({RAR_MARKER, RarMain(), RarFile("a.txt", FIRST_DATA), RarFile("b.txt", SECOND_DATA)});
     },
     1000000, WholeFile},
    {"CommentAndServiceBlocks",
     [] {
       return Concat({RAR_MARKER, RarMain(), RarOldComment("old comment"),
                      RarFile("CMT", "new comment", 3, 0x7A), RarFile("a.txt", FIRST_DATA), RAR_END});
     },
     1000000, WholeFile},
    {"LongMainHeader",
     [] {
       return Concat({RAR_MARKER, RarMain(20), RarFile("a.txt", FIRST_DATA), RAR_END});
     },
     1000000, WholeFile},
};

using RarParam = std::tuple<RarCase, Layout>;

class RarLayouts : public testing::TestWithParam<RarParam> {};

TEST_P(RarLayouts, MeasuredToTheArchiveEnd) {
  const auto& [c, layout] = GetParam();
  const int64_t limit = c.limit;
  const Bytes file = c.build();
  const LaidOut laid = LayOut(file, layout);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, {53}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, 53);
  EXPECT_EQ(record->length, c.expected(file));
}

std::string RarParamName(const testing::TestParamInfo<RarParam>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + LayoutName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(ByteBuilt, RarLayouts,
                         testing::Combine(testing::ValuesIn(RAR_CASES),
                                          testing::Values(Layout::Alone, Layout::BackToBack,
                                                          Layout::FollowedByBinary)),
                         RarParamName);

// Damaged archives, measured directly on a device that holds the archive and zero sectors.
const RarCase RAR_DAMAGE_CASES[] = {
    {"MainHeaderTooShortGivesUp",
     [] {
       return Concat({RAR_MARKER, RarMain(9), RarFile("a.txt", FIRST_DATA), RAR_END});
     },
     1000000, [](const Bytes&) -> int64_t { return 0; }},
    {"NoBlockAfterMarkerGivesUp",
     [] {
       return Concat({RAR_MARKER, Bytes(32, 0x01)});
     },
     1000000, [](const Bytes&) -> int64_t { return 0; }},
    {"UnknownHostEndsTheArchive",
     [] {
       return Concat(
           {RAR_MARKER, RarMain(), RarFile("a.txt", FIRST_DATA), RarFile("b.txt", SECOND_DATA, 5), RAR_END});
     },
     1000000,
     [](const Bytes&) -> int64_t {
       return static_cast<int64_t>(RAR_MARKER.size() + RarMain().size() +
                                   RarFile("a.txt", FIRST_DATA).size());
     }},
    {"PackedLargerThanUnpackedEndsTheArchive",
     [] {
       return Concat({RAR_MARKER, RarMain(), RarFile("a.txt", FIRST_DATA, 3, 0x74, -1), RAR_END});
     },
     1000000,
     [](const Bytes&) -> int64_t { return static_cast<int64_t>(RAR_MARKER.size() + RarMain().size()); }},
    {"SizeLimitStopsTheWalk",
     [] {
       return Concat(
           {RAR_MARKER, RarMain(), RarFile("a.txt", FIRST_DATA), RarFile("b.txt", SECOND_DATA), RAR_END});
     },
     300,
     [](const Bytes&) -> int64_t {
       return static_cast<int64_t>(RAR_MARKER.size() + RarMain().size() +
                                   RarFile("a.txt", FIRST_DATA).size());
     }},
};

class RarDamage : public testing::TestWithParam<RarCase> {};

TEST_P(RarDamage, MeasuredAsTheWalkAllows) {
  const RarCase& c = GetParam();
  const int64_t limit = c.limit;
  const Bytes file = c.build();
  Bytes image = file;
  PadWithZeros(image);
  image.resize(image.size() + 4 * SECTOR_SIZE, 0);
  BoundsCheckingDev device(image);
  FileRARAnalyser analyser;
  const Measured m = MeasureWith(analyser, device, 0, limit);
  EXPECT_EQ(m.length, c.expected(file));
  EXPECT_EQ(m.result, c.expected(file) > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(ByteBuilt, RarDamage, testing::ValuesIn(RAR_DAMAGE_CASES),
                         [](const testing::TestParamInfo<RarCase>& info) {
                           return std::string(info.param.name);
                         });

// A member whose data runs past the device's end loses the archive: the bytes after it
// cannot be read.
TEST(RarTruncated, MemberRunningPastTheDeviceGivesUp) {
  const Bytes file = Concat({RAR_MARKER, RarMain(), RarFile("a.txt", std::string(2000, 'x')), RAR_END});
  Bytes image(file.begin(), file.begin() + 1024);
  BoundsCheckingDev device(image);
  FileRARAnalyser analyser;
  const Measured m = MeasureWith(analyser, device, 0);
  EXPECT_EQ(m.result, 0);
  EXPECT_EQ(m.length, 0);
}

// --- DWG -----------------------------------------------------------------------------------
// R13 to R2000 ("AC1012" to "AC1015"): version, 5 zero bytes, maintenance version, a byte 1,
// the image seeker at 13, 2 unknown bytes, the code page at 19, the locator count at 21,
// locators of 9 bytes (number, position, size) at 25, a CRC and the header's end sentinel.
const Bytes IMAGE_START = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                           0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
const Bytes IMAGE_END = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                         0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
const Bytes HEADER_END = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                          0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};

struct Locator {
  uint8_t number;
  uint32_t position;
  uint32_t size;
};

// Sections are laid after the header and the preview image in the order given; a locator
// with an explicit position overrides where the file says its section is.
Bytes DwgR2000(const std::string& version, const std::vector<uint32_t>& sectionSizes,
               const std::function<void(std::vector<Locator>&)>& edit = nullptr, bool goodImage = true) {
  const uint32_t count = static_cast<uint32_t>(sectionSizes.size());
  const uint32_t headerSize = 25 + 9 * count + 2 + 16;
  const uint32_t imageSeeker = headerSize;
  const uint32_t imageSize = 16 + 40 + 16;
  std::vector<Locator> locators;
  uint32_t position = imageSeeker + imageSize;
  for (uint32_t i = 0; i < count; ++i) {
    locators.push_back({static_cast<uint8_t>(i), position, sectionSizes[i]});
    position += sectionSizes[i];
  }
  if (edit) edit(locators);
  Bytes b;
  PutText(b, version);
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 1});
  Put32(b, imageSeeker);
  Put16(b, 0);
  Put16(b, 30);  // ANSI_1252
  Put32(b, count);
  for (const Locator& l : locators) {
    b.push_back(l.number);
    Put32(b, l.position);
    Put32(b, l.size);
  }
  Put16(b, static_cast<uint16_t>(Crc32(b.data(), b.size())));
  Append(b, HEADER_END);
  Append(b, goodImage ? IMAGE_START : Bytes(16, 0x11));
  Append(b, BinaryBytes(40, 21));
  Append(b, IMAGE_END);
  for (uint32_t i = 0; i < count; ++i) Append(b, BinaryBytes(sectionSizes[i], 22 + i));
  return b;
}

// R2004 ("AC1018"): the file header's 0x6C bytes at 0x80 are XORed with the sequence of
// the generator seed = seed * 0x343FD + 0x269EC3 (seed 1), taking bits 16..23. The plain
// header starts "AcFssFcAJMB" 00; the file ends with a second copy of the encrypted header.
Bytes R2004EncryptedHeader(uint32_t secondHeaderAddress) {
  Bytes plain;
  PutText(plain, std::string("AcFssFcAJMB\0", 12));
  Put32(plain, 0);                    // 0x0C
  Put32(plain, 0x6C);                 // 0x10
  Put32(plain, 0x04);                 // 0x14
  Put32(plain, 0);                    // root tree node gap
  Put32(plain, 0);                    // lowermost left tree node gap
  Put32(plain, 0);                    // lowermost right tree node gap
  Put32(plain, 1);                    // unknown
  Put32(plain, 3);                    // last section page id
  Put32(plain, secondHeaderAddress);  // last section page end address (64-bit)
  Put32(plain, 0);
  Put32(plain, secondHeaderAddress);  // second header data address (64-bit)
  Put32(plain, 0);
  plain.resize(0x6C, 0);
  uint32_t seed = 1;
  Bytes out;
  for (const uint8_t c : plain) {
    seed = seed * 0x343FD + 0x269EC3;
    out.push_back(static_cast<uint8_t>(c ^ static_cast<uint8_t>(seed >> 16)));
  }
  return out;
}

Bytes DwgR2004(uint32_t bodySize, bool withCopy = true, bool goodHeader = true) {
  Bytes b;
  PutText(b, std::string("AC1018\0\0\0\0\0\x00\x03", 13));
  b.resize(0x80, 0);
  const uint32_t copyAt = 0x100 + bodySize;
  Bytes header = R2004EncryptedHeader(copyAt);
  if (!goodHeader) header[3] ^= 0xFF;
  Append(b, header);
  b.resize(0x100, 0);
  Append(b, BinaryBytes(bodySize, 31));
  if (withCopy) Append(b, R2004EncryptedHeader(copyAt));
  return b;
}

struct DwgCase {
  const char* name;
  std::function<Bytes()> build;
  int64_t limit;
  std::function<int64_t(const Bytes&, int64_t deviceBytes)> expected;  // 0 = gives up
};

void PrintTo(const DwgCase& c, std::ostream* os) { *os << c.name; }

int64_t DwgWhole(const Bytes& b, int64_t) { return static_cast<int64_t>(b.size()); }
int64_t DwgGivesUp(const Bytes&, int64_t) { return 0; }

const DwgCase DWG_CASES[] = {
    {"R2000",
     [] {
       return DwgR2000("AC1015", {300, 120, 900});
     },
     1000000, DwgWhole},
    {"R14",
     [] {
       return DwgR2000("AC1014", {200, 64});
     },
     1000000, DwgWhole},
    {"R13",
     [] {
       return DwgR2000("AC1013", {200, 64, 10, 10, 10});
     },
     1000000, DwgWhole},
    {"R13Early", [] { return DwgR2000("AC1012", {700}); }, 1000000, DwgWhole},
    {"R2004", [] { return DwgR2004(3000); }, 1000000, DwgWhole},
};

using DwgParam = std::tuple<DwgCase, Layout>;
class DwgLayouts : public testing::TestWithParam<DwgParam> {};

TEST_P(DwgLayouts, MeasuredToTheDrawingEnd) {
  const auto& [c, layout] = GetParam();
  const int64_t limit = c.limit;
  const Bytes file = c.build();
  const LaidOut laid = LayOut(file, layout);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, {21}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, 21);
  EXPECT_EQ(record->length, c.expected(file, 0));
}

INSTANTIATE_TEST_SUITE_P(ByteBuilt, DwgLayouts,
                         testing::Combine(testing::ValuesIn(DWG_CASES),
                                          testing::Values(Layout::Alone, Layout::BackToBack,
                                                          Layout::FollowedByBinary)),
                         [](const testing::TestParamInfo<DwgParam>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  LayoutName(std::get<1>(info.param));
                         });

// Damaged drawings, alone at the start of a device that holds them and 4 zero sectors.
const DwgCase DWG_DAMAGE_CASES[] = {
    {"R2000NoLocatorsGivesUp", [] { return DwgR2000("AC1015", {}); }, 1000000, DwgGivesUp},
    {"R2000TooManyLocatorsGivesUp", [] { return DwgR2000("AC1015", std::vector<uint32_t>(101, 4)); }, 1000000,
     DwgGivesUp},
    {"R2000HundredLocatorsMeasured", [] { return DwgR2000("AC1015", std::vector<uint32_t>(100, 4)); },
     1000000, DwgWhole},
    {"R2000WrongImageSentinelGivesUp", [] { return DwgR2000("AC1015", {300}, nullptr, false); }, 1000000,
     DwgGivesUp},
    {"R2000EqualPositionsTakeTheFirst",
     [] {
       return DwgR2000("AC1015", {300, 100}, [](std::vector<Locator>& l) {
         l[0] = {0, l[1].position, l[1].size};
         l[1].size = 20;
       });
     },
     1000000, [](const Bytes& b, int64_t) { return static_cast<int64_t>(b.size()); }},
    {"R2000LastSectionEmptyGivesUp",
     [] {
       return DwgR2000("AC1015", {300, 100}, [](std::vector<Locator>& l) { l[1].size = 0; });
     },
     1000000, DwgGivesUp},
    {"R2000SectionPastTheDeviceIsCut",
     [] { return DwgR2000("AC1015", {300}, [](std::vector<Locator>& l) { l[0].size = 0x7FFFFFFF; }); },
     1000000, [](const Bytes&, int64_t deviceBytes) { return deviceBytes; }},
    {"R11GivesUp", [] { return DwgR2000("AC1009", {300}); }, 1000000, DwgGivesUp},
    {"R2004WrongHeaderGivesUp", [] { return DwgR2004(3000, true, false); }, 1000000, DwgGivesUp},
    // Without the header copy the search runs on: to the size limit, or to where 16 bytes
    // can no longer be read before the device's end.
    {"R2004WithoutCopyCutAtTheSizeLimit", [] { return DwgR2004(3000, false); }, 2000,
     [](const Bytes&, int64_t) -> int64_t { return 2000; }},
    {"R2004WithoutCopyEndsBeforeTheDeviceEnd", [] { return DwgR2004(3000, false); }, 1000000,
     [](const Bytes&, int64_t deviceBytes) { return deviceBytes - 15; }},
};

class DwgDamage : public testing::TestWithParam<DwgCase> {};

TEST_P(DwgDamage, MeasuredAsTheRuleSays) {
  const DwgCase& c = GetParam();
  const int64_t limit = c.limit;
  const Bytes file = c.build();
  Bytes image = file;
  PadWithZeros(image);
  image.resize(image.size() + 4 * SECTOR_SIZE, 0);
  BoundsCheckingDev device(image);
  FileDWGAnalyser analyser;
  const Measured m = MeasureWith(analyser, device, 0, limit);
  const int64_t expected = c.expected(file, static_cast<int64_t>(image.size()));
  EXPECT_EQ(m.length, expected);
  EXPECT_EQ(m.result, expected > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(ByteBuilt, DwgDamage, testing::ValuesIn(DWG_DAMAGE_CASES),
                         [](const testing::TestParamInfo<DwgCase>& info) {
                           return std::string(info.param.name);
                         });

// An R2004 drawing cut inside its first sector: the search cannot read 16 bytes before
// offset 512, which is no drawing at all.
TEST(DwgTruncated, R2004CutInItsFirstSectorGivesUp) {
  const Bytes file = DwgR2004(3000);
  BoundsCheckingDev device(Bytes(file.begin(), file.begin() + SECTOR_SIZE));
  FileDWGAnalyser analyser;
  const Measured m = MeasureWith(analyser, device, 0);
  EXPECT_EQ(m.result, 0);
  EXPECT_EQ(m.length, 0);
}

}  // namespace
}  // namespace velmora::test
