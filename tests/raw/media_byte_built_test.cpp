// Media formats and cases that no Debian tool writes: the TIFF-based camera raw headers, CRW
// and MLV, built from their published layouts, plus the rules' own cut-offs. Each file goes
// through the same signature walk as the real files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "raw/byte_builder.h"
#include "raw/carve_harness.h"
#include "scan/scan_options.h"

namespace velmora::test {
namespace {

constexpr int64_t FILE_SECTOR = 2;

// Pixel-like bytes that hold no signature: lower-case letters.
void Fill(Bytes& b, size_t from, size_t to) {
  if (b.size() < to) b.resize(to);
  for (size_t i = from; i < to; ++i) b[i] = static_cast<uint8_t>('a' + i % 26);
}

// A little-endian IFD: entries of (tag, type, count, value), then the next-IFD offset.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
void PutIfd(Bytes& b, size_t at, const std::vector<Entry>& entries, uint32_t next = 0) {
  PutLE(b, at, entries.size(), 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t e = at + 2 + 12 * i;
    PutLE(b, e, entries[i].tag, 2);
    PutLE(b, e + 2, entries[i].type, 2);
    PutLE(b, e + 4, entries[i].count, 4);
    PutLE(b, e + 8, entries[i].value, 4);
  }
  PutLE(b, at + 2 + 12 * entries.size(), next, 4);
}

// A camera raw file as the TIFF-based makers lay it out: IFD0 with Make and Model, a JPEG
// preview (513/514), an Exif IFD and two SubIFDs with strip arrays, IFD1 chained after IFD0.
// `makeAt` places the Make text (and with it IFD0) inside or beyond the first sector.
struct RawOptions {
  bool cr2 = false;
  std::string make = "SONY";
  std::string model = "DSLR-A700";
  size_t ifd0 = 16;
  uint32_t badChild = 0;  // non-zero: the Exif IFD offset is replaced by this
};
constexpr size_t RAW_SIZE = 60000;

Bytes CameraRaw(const RawOptions& o) {
  Bytes b;
  Put(b, 0, std::string("II*\0", 4));
  PutLE(b, 4, o.ifd0, 4);
  if (o.cr2) Put(b, 8, std::string("CR\x02\0", 4));
  Fill(b, 16, RAW_SIZE);
  if (o.ifd0 != 16) Fill(b, 8, 16);
  const uint32_t text = static_cast<uint32_t>(o.ifd0 + 2 + 12 * 7 + 4);
  Put(b, text, o.make + std::string(6 - o.make.size() % 6 == 6 ? 0 : 6 - o.make.size(), '\0'));
  Put(b, text + 6, o.model + std::string(1, '\0'));
  const uint32_t exif = text + 40;
  const uint32_t sub = exif + 2 + 12 + 4;
  const uint32_t subList = sub + 120;
  const uint32_t ifd1 = subList + 8;
  PutIfd(b, o.ifd0,
         {{271, 2, static_cast<uint32_t>(o.make.size() + 1), text},
          {272, 2, static_cast<uint32_t>(o.model.size() + 1), text + 6},
          {273, 4, 1, 4000},
          {279, 4, 1, 1000},
          {330, 4, 2, subList},
          {34665, 4, 1, o.badChild != 0 ? o.badChild : exif},
          {513, 4, 1, 9000}},
         ifd1);
  PutIfd(b, exif, {{33434, 5, 1, 20000}});                         // exposure time: 8 bytes at 20000
  PutIfd(b, sub, {{273, 4, 3, sub + 40}, {279, 4, 3, sub + 60}});  // strip arrays
  PutLE(b, sub + 40, 30000, 4), PutLE(b, sub + 44, 41000, 4), PutLE(b, sub + 48, 35000, 4);
  PutLE(b, sub + 60, 5000, 4), PutLE(b, sub + 64, 19000, 4), PutLE(b, sub + 68, 6000, 4);
  PutIfd(b, sub + 80, {{273, 4, 1, 12000}, {279, 4, 1, 100}});
  PutLE(b, subList, sub, 4), PutLE(b, subList + 4, sub + 80, 4);
  PutIfd(b, ifd1, {{513, 4, 1, 10000}, {514, 4, 1, 2000}});
  return b;  // the greatest extent: strip 2 of the first SubIFD, 41000 + 19000 = 60000
}

struct Built {
  const char* name;
  std::function<Bytes()> make;
  std::vector<int32_t> types;  // the selection the carver runs with
  int32_t type;
  int64_t length;  // -1: the built file's size
  bool atDeviceEnd = false;
};

void PrintTo(const Built& c, std::ostream* os) { *os << c.name; }

// The CIFF heap trailer: the root table of four records, the last one 300A, then the
// table's offset from the heap start (26).
Bytes Crw(size_t heapBytes) {
  Bytes b;
  Put(b, 0, "II");
  PutLE(b, 2, 26, 4);
  Put(b, 6, "HEAPCCDR");
  PutLE(b, 14, 0x00010002, 4);
  Fill(b, 26, 26 + heapBytes);
  const size_t table = b.size();
  PutLE(b, table, 4, 2);
  const uint16_t tags[4] = {0x2005, 0x2007, 0x300B, 0x300A};
  for (size_t i = 0; i < 4; ++i) {
    PutLE(b, table + 2 + 10 * i, tags[i], 2);
    PutLE(b, table + 2 + 10 * i + 2, 100, 4);
    PutLE(b, table + 2 + 10 * i + 6, 100 * i, 4);
  }
  PutLE(b, table + 42, table - 26, 4);
  return b;
}

// Magic Lantern video: the 52-byte "MLVI" file header, a RAWI block, frames and a NULL block.
Bytes Mlv(int frames, uint32_t frameSize) {
  Bytes b;
  Put(b, 0, "MLVI");
  PutLE(b, 4, 52, 4);
  Put(b, 8, std::string("v2.0\0\0\0\0", 8));
  PutLE(b, 24, 0, 2), PutLE(b, 26, 0, 2);
  Fill(b, 28, 52);
  Put(b, 52, "RAWI");
  PutLE(b, 56, 180, 4);
  Fill(b, 60, 52 + 180);
  for (int i = 0; i < frames; ++i) {
    const size_t at = b.size();
    Put(b, at, "VIDF");
    PutLE(b, at + 4, frameSize, 4);
    Fill(b, at + 8, at + frameSize);
  }
  const size_t at = b.size();
  Put(b, at, "NULL");
  PutLE(b, at + 4, 16, 4);
  Fill(b, at + 8, at + 16);
  return b;
}

// AMR: the magic and `frames` frames of mode 7 (32 bytes, header byte 3C).
Bytes Amr(int frames, int mode = 7) {
  static const int SIZES[8] = {13, 14, 16, 18, 20, 21, 27, 32};
  Bytes b;
  Put(b, 0, "#!AMR\n");
  for (int i = 0; i < frames; ++i) {
    const size_t at = b.size();
    Fill(b, at, at + static_cast<size_t>(SIZES[mode]));
    b[at] = static_cast<uint8_t>((mode << 3) | 0x04);
  }
  return b;
}

// A QuickTime file whose first atom after "ftyp" is "wide" (a placeholder that a 64-bit mdat
// size may take over), then "mdat" and "moov".
Bytes WideMov() {
  Bytes b;
  PutBE(b, 0, 20, 4), Put(b, 4, "ftypqt  "), Fill(b, 12, 20);
  PutBE(b, 20, 8, 4), Put(b, 24, "wide");
  PutBE(b, 28, 1000, 4), Put(b, 32, "mdat");
  Fill(b, 36, 1028);
  PutBE(b, 1028, 300, 4), Put(b, 1032, "moov");
  Fill(b, 1036, 1328);
  return b;
}

// An MP3 with an ID3v2.3 tag, MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz (417
// bytes, header FFFB9000), and "TAG" one byte after the last frame.
Bytes Mp3LateTag(int frames) {
  Bytes b;
  Put(b, 0, std::string("ID3\x03\0\0\0\0\0\x0A", 10));
  Fill(b, 10, 20);
  for (int i = 0; i < frames; ++i) {
    const size_t at = b.size();
    Fill(b, at, at + 417);
    PutBE(b, at, 0xFFFB9000u, 4);
  }
  b.push_back('x');
  Put(b, b.size(), "TAG");
  Fill(b, b.size(), b.size() + 125);
  return b;
}

// Ogg pages of one 255-byte segment each, the first flagged as the begin of a stream.
Bytes Ogg(int pages) {
  Bytes b;
  for (int i = 0; i < pages; ++i) {
    const size_t at = b.size();
    Put(b, at, std::string("OggS\0", 5));
    b.push_back(i == 0 ? 0x02 : 0x00);
    Fill(b, at + 6, at + 26);
    b.resize(at + 26);
    b.push_back(1);
    b.push_back(255);
    Fill(b, at + 28, at + 28 + 255);
  }
  return b;
}

// A GIF whose extensions are followed by no image within 512 bytes.
Bytes GifWithoutImage() {
  Bytes b;
  Put(b, 0, "GIF89a");
  PutLE(b, 6, 16, 2), PutLE(b, 8, 16, 2);
  b.resize(13, 0);
  b.push_back(0x21), b.push_back(0xFE), b.push_back(4);
  Put(b, b.size(), "note");
  b.push_back(0);
  Fill(b, b.size(), b.size() + 700);
  b.push_back(0x3B);
  return b;
}

// A PNG whose IEND lies beyond 20 MiB: a 21,000,000-byte chunk is refused before IDAT.
Bytes PngHugeChunk() {
  Bytes b;
  Put(b, 0, "\x89PNG\r\n\x1A\n");
  PutBE(b, 8, 13, 4), Put(b, 12, "IHDR"), PutBE(b, 16, 16, 4), PutBE(b, 20, 16, 4);
  Fill(b, 24, 33);
  PutBE(b, 33, 21000000, 4), Put(b, 37, "tEXt");
  Fill(b, 41, 600);
  return b;
}

const Built BUILT_CASES[] = {
    {"Cr2", [] { return CameraRaw({.cr2 = true, .make = "Canon", .model = "EOS 20D"}); }, {69}, 69, -1},
    {"ArwTypedInHeader", [] { return CameraRaw({}); }, {71}, 71, -1},
    {"SonyR1IsSr2", [] { return CameraRaw({.model = "DSC-R1"}); }, {72}, 72, -1},
    {"SonyMakeSeenByDngAnalyser", [] { return CameraRaw({}); }, {70}, 71, -1},
    {"CanonIsDng", [] { return CameraRaw({.make = "Canon", .model = "EOS D30"}); }, {71}, 70, -1},
    {"SonyMakeBeyondFirstSector", [] { return CameraRaw({.ifd0 = 700}); }, {71}, 71, -1},
    {"RawWithInvalidIfdTree", [] { return CameraRaw({.badChild = 4}); }, {71}, 71, 0},
    {"Crw", [] { return Crw(1100000); }, {15}, 15, -1},
    {"CrwTooSmall", [] { return Crw(4000); }, {15}, 15, 0},
    {"Mlv", [] { return Mlv(20, 2000); }, {80}, 80, -1},
    {"MlvAtDeviceEnd", [] { return Mlv(1, 4096 - 52 - 180 - 16); }, {80}, 80, -1, true},
    {"AmrFrames", [] { return Amr(100); }, {81}, 81, -1},
    {"AmrShorterThan512", [] { return Amr(10); }, {81}, 81, 0},
    // 6 + 13 x 354 = 4608 bytes: nine whole sectors, the last frame ends with the device.
    {"AmrAtDeviceEnd", [] { return Amr(354, 0); }, {81}, 81, -1, true},
    {"QuickTimeWideThenMdat", WideMov, {39}, 39, -1},
    {"Mp3TagOneByteLate", [] { return Mp3LateTag(12); }, {40}, 40, -1},
    {"OggShorterThan3072", [] { return Ogg(10); }, {74}, 74, 0},
    {"OggPages", [] { return Ogg(20); }, {74}, 74, -1},
    {"GifExtensionsWithoutImage", GifWithoutImage, {27}, 27, 0},
    {"PngIendBeyond20MiB", PngHugeChunk, {46}, 46, 0},
};

class MediaByteBuilt : public testing::TestWithParam<Built> {};

TEST_P(MediaByteBuilt, MeasuresWhatTheRuleFixes) {
  const Built& c = GetParam();
  const Bytes file = c.make();
  std::vector<uint8_t> image = FillerBytes(FILE_SECTOR, 5);
  if (c.atDeviceEnd) {
    ASSERT_EQ(file.size() % SECTOR_SIZE, 0u) << "must end with the device";
    image.insert(image.end(), file.begin(), file.end());
  } else {
    AppendAtSector(image, file);
    AppendAtSector(image, FillerBytes(6, 6));
  }
  BoundsCheckingDev device(image);
  auto records = Carve(device, c.types);
  const CarvedRecord* record = FindRecord(records, FILE_SECTOR);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  EXPECT_EQ(record->length, c.length < 0 ? static_cast<int64_t>(file.size()) : c.length);
}

INSTANTIATE_TEST_SUITE_P(Built, MediaByteBuilt, testing::ValuesIn(BUILT_CASES),
                         [](const testing::TestParamInfo<Built>& info) {
                           return std::string(info.param.name);
                         });

// The camera raw walk limits its own work: SubIFDs that name their own IFD 32 times, and an
// IFD chain that loops, must end (the tree is then invalid or cut) without reading past the
// device.
TEST(CameraRawLimits, CyclicTreesEnd) {
  Bytes b;
  Put(b, 0, std::string("II*\0", 4));
  PutLE(b, 4, 8, 4);
  Fill(b, 8, 4096);
  PutIfd(b, 8, {{271, 2, 5, 300}, {330, 4, 32, 400}}, 8);  // next IFD: itself
  Put(b, 300, std::string("SONY\0", 5));
  for (size_t i = 0; i < 32; ++i) PutLE(b, 400 + 4 * i, 8, 4);
  std::vector<uint8_t> image = FillerBytes(FILE_SECTOR, 5);
  AppendAtSector(image, b);
  BoundsCheckingDev device(image);
  auto records = Carve(device, {71});
  const CarvedRecord* record = FindRecord(records, FILE_SECTOR);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, 0);
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// File type boxes as writers lay them out (size, "ftyp", major brand, minor version,
// compatible brands), followed by a free box: the analyser takes any brand and names the
// file by it.
struct BrandCase {
  const char* name;
  std::string major;
  std::vector<std::string> compatible;
  int32_t type;  // 0: not claimed
};

std::vector<uint8_t> FtypSector(const BrandCase& c) {
  std::string box;
  const uint32_t size = static_cast<uint32_t>(16 + 4 * c.compatible.size());
  for (int i = 3; i >= 0; --i) box.push_back(static_cast<char>(size >> (8 * i)));
  box += "ftyp" + c.major + std::string("\0\0\0\0", 4);
  for (const auto& b : c.compatible) box += b;
  box += std::string("\0\0\0\x08", 4) + "free";
  std::vector<uint8_t> sector(box.begin(), box.end());
  sector.resize(SECTOR_SIZE, 0);
  return sector;
}

class FtypBrands : public testing::TestWithParam<BrandCase> {};

TEST_P(FtypBrands, NamedByBrand) {
  const BrandCase& c = GetParam();
  std::vector<uint8_t> image = FillerBytes(1, 5);
  const auto sector = FtypSector(c);
  image.insert(image.end(), sector.begin(), sector.end());
  BoundsCheckingDev device(image);
  auto records = Carve(device, {41});
  const CarvedRecord* record = FindRecord(records, 1);
  if (c.type == 0) {
    EXPECT_EQ(record, nullptr);
    return;
  }
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Brands, FtypBrands,
    testing::Values(BrandCase{"GoPro", "mp41", {"mp41"}, 41}, BrandCase{"Avc1", "avc1", {"isom"}, 41},
                    BrandCase{"SonyXavc", "XAVC", {"XAVC", "mp42", "iso2"}, 41},
                    BrandCase{"Canon", "CAEP", {"CAEP", "mp42"}, 41},
                    BrandCase{"SonyPhone", "MSNV", {"MSNV"}, 41},
                    BrandCase{"Dash", "dash", {"iso6", "mp41"}, 41},
                    BrandCase{"QuickTime", "qt  ", {"qt  "}, 39},
                    BrandCase{"ThreeGpp6", "3gp6", {"3gp6", "isom"}, 1},
                    BrandCase{"ITunesAudio", "M4A ", {"M4A ", "mp42"}, 90},
                    BrandCase{"Heic", "heic", {"mif1", "heic"}, 91},
                    BrandCase{"HeifGeneric", "mif1", {"mif1", "heic"}, 91},
                    BrandCase{"AvifMajor", "avif", {"avif", "mif1"}, 92},
                    BrandCase{"AvifUnderMif1", "mif1", {"mif1", "avif"}, 92},
                    BrandCase{"CanonRaw", "crx ", {"crx ", "isom"}, 106},
                    BrandCase{"UnprintableBrand", std::string("\x01\x02\x03\x04", 4), {}, 0}),
    [](const testing::TestParamInfo<BrandCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
