// Formats that no Debian tool writes, built here from their published layouts, plus the
// edge cases of the real files that need a byte changed. Each file goes through the same
// signature walk as the corpus files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "raw/byte_builder.h"
#include "raw/carve_harness.h"
#include "scan/scan_options.h"

namespace velmora::test {
namespace {

constexpr int64_t FILE_SECTOR = 2;
constexpr int64_t SIZE_LIMIT = 200000;

// Body bytes that hold no marker text: lower-case letters.
Bytes Body(size_t size, uint32_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>('a' + (i * 7 + seed) % 26);
  return b;
}
Bytes WithHeader(Bytes header, size_t totalSize) {
  Bytes body = Body(totalSize, 3);
  std::copy(header.begin(), header.end(), body.begin());
  return body;
}

// Outlook PST header: "!BDN", CRC, "SM" at 8, version at 10; the file size of an ANSI file
// at 168, of a Unicode file at 184.
Bytes Pst(uint8_t version, size_t sizeField, uint32_t size) {
  Bytes h(512, 0);
  Put(h, 0, "!BDN");
  Put(h, 8, "SM");
  h[10] = version;
  PutLE(h, sizeField, size, 4);
  return WithHeader(h, 6000);
}

Bytes OneNote() {
  Bytes h;
  Put(h, 0, std::string("\xE4\x52\x5C\x7B\x8C\xD8\xA7\x4D\xAE\xB1\x53\x78\xD0\x29\x96\xD3", 16));
  return WithHeader(h, 3000);
}

// ITSF header version 3 (96 bytes) followed by the first header section entry.
Bytes Chm(uint32_t headerLength) {
  Bytes h(512, 0);
  Put(h, 0, "ITSF");
  PutLE(h, 4, 3, 4);
  PutLE(h, 8, headerLength, 4);
  Put(h, 24, std::string("\x10\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 16));
  Put(h, 40, std::string("\x11\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 16));
  PutLE(h, 96, 510, 4);
  PutLE(h, 104, 4100, 8);
  return WithHeader(h, 4100);
}

Bytes Dbx(const std::string& classId) {
  Bytes h(512, 0);
  Put(h, 0, classId);
  PutLE(h, 124, 2600, 4);
  return WithHeader(h, 2600);
}

// FL Studio: "FLhd" (6 bytes: format, channels, beat division), then "FLdt" and its size.
Bytes Flp() {
  Bytes h;
  Put(h, 0, std::string("FLhd\x06\0\0\0\0\0\x08\0\x60\0", 14));
  Put(h, 14, "FLdt");
  PutLE(h, 18, 978, 4);
  return WithHeader(h, 1000);
}

// Jet 3 database: page 0 with the signature, then pages whose first byte is a page type;
// the page after the last one starts with a byte no page type has.
Bytes Mdb() {
  Bytes b = Body(5 * 2048, 5);
  Put(b, 0, std::string("\0\x01\0\0Standard Jet DB\0", 20));
  b[2048] = 1;
  b[2 * 2048] = 2;
  b[3 * 2048] = 5;
  b[4 * 2048] = 'q';
  return b;
}

Bytes FreeHand(bool withTrailer) {
  Bytes b = Body(3000, 9);
  Put(b, 0, std::string("\x1C\x01\0\0\x02\0\x04\x1C\x01\x14\0\x02\0\x14\x1C\x01", 16));
  Put(b, 34, "11");
  if (withTrailer) Put(b, 2989, std::string("Decode\0\xFF\xFF\xFF\xFF", 11));
  return b;
}

// EMR_HEADER (108 bytes) then EMR_EOF (20 bytes).
Bytes Emf() {
  Bytes b(128, 0);
  PutLE(b, 0, 1, 4);
  PutLE(b, 4, 108, 4);
  Put(b, 40, " EMF");
  PutLE(b, 44, 0x10000, 4);
  PutLE(b, 48, 128, 4);
  PutLE(b, 52, 2, 4);
  PutLE(b, 56, 1, 2);
  PutLE(b, 108, 14, 4);
  PutLE(b, 112, 20, 4);
  PutLE(b, 120, 16, 4);
  PutLE(b, 124, 20, 4);
  return b;
}

Bytes Dxf(bool withEnd) {
  std::string text =
      "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n";
  if (withEnd) text += "  0\r\nEOF\r\n";
  return Bytes(text.begin(), text.end());
}

// Word 6/95 stand-alone file: FIB magic, then fcMac at 292 and a 16-bit tail at 296.
Bytes LowWord() {
  Bytes h(512, 0);
  Put(h, 0, std::string("\xDB\xA5\x2D\x00", 4));
  PutLE(h, 292, 1500, 4);
  PutLE(h, 296, 100, 2);
  return WithHeader(h, 2048);
}

// A plain movie of 1500 bytes: header, an empty frame rectangle (field width 0), frame rate
// and count, then body bytes up to the End tag (two zero bytes) that closes it.
Bytes Swf(const char* magic, uint32_t claimed = 1500) {
  Bytes h;
  Put(h, 0, magic);
  h.push_back(10);
  PutLE(h, 4, claimed, 4);
  h.push_back(0);
  Bytes b = WithHeader(h, 1500);
  b[1498] = 0;
  b[1499] = 0;
  return b;
}

Bytes Corpus(const char* name, const std::function<void(Bytes&)>& edit = nullptr) {
  Bytes b = ReadCorpusFile(name);
  if (edit && !b.empty()) edit(b);
  return b;
}

size_t Find(const Bytes& b, const std::string& text, size_t from = 0) {
  const Bytes what(text.begin(), text.end());
  auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end());
  return static_cast<size_t>(it - b.begin());
}

struct FormatCase {
  const char* name;
  std::function<Bytes()> make;
  int32_t selectedType;  // the selection is this number alone
  bool claimed;
  int32_t type;
  std::function<int64_t(const Bytes&)> length;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

int64_t Size(const Bytes& b) { return static_cast<int64_t>(b.size()); }
std::function<int64_t(const Bytes&)> Fixed(int64_t n) {
  return [n](const Bytes&) { return n; };
}

// A JPEG whose frame header claims 2 x 2 pixels: its end search gives up 2 x 2 x 3 bytes
// after the scan marker.
Bytes TinyFrameJpeg() {
  return Corpus("baseline_jfif.jpg", [](Bytes& b) {
    const size_t sof = Find(b, "\xFF\xC0");
    PutBE(b, sof + 5, 2, 2);
    PutBE(b, sof + 7, 2, 2);
  });
}
int64_t TinyFrameLength(const Bytes& b) {
  const size_t scan = Find(b, "\xFF\xDA");
  EXPECT_LT(scan + 14, b.size());
  return static_cast<int64_t>(scan) + 12 + 2;
}

// The JFIF file without its APP0 segment: FF D8 followed directly by the quantisation table.
Bytes PlainJpeg() {
  Bytes b = ReadCorpusFile("baseline_jfif.jpg");
  if (b.size() < 20) return b;
  b.erase(b.begin() + 2, b.begin() + 2 + 2 + ((b[4] << 8) | b[5]));
  return b;
}

class ByteBuiltFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ByteBuiltFormats, ClaimedAndMeasured) {
  const FormatCase& c = GetParam();
  const Bytes file = c.make();
  ASSERT_FALSE(file.empty());
  Bytes image = FillerBytes(FILE_SECTOR, 11);
  AppendAtSector(image, file);
  AppendAtSector(image, FillerBytes(2100, 12));  // room past the file for searches that run on
  BoundsCheckingDev device(image);
  auto records = Carve(device, {c.selectedType}, SIZE_LIMIT);
  const CarvedRecord* record = FindRecord(records, FILE_SECTOR);
  if (!c.claimed) {
    EXPECT_EQ(record, nullptr);
    return;
  }
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  EXPECT_EQ(record->length, c.length(file));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteBuiltFormats,
    testing::Values(
        FormatCase{"PstAnsi", [] { return Pst(14, 168, 5000); }, 51, true, 51, Fixed(5000)},
        FormatCase{"PstUnicode", [] { return Pst(23, 184, 5500); }, 51, true, 51, Fixed(5500)},
        FormatCase{"PstOtherVersion", [] { return Pst(40, 184, 5500); }, 51, true, 51, Fixed(1048576)},
        FormatCase{"OneNote", OneNote, 44, true, 44, Fixed(1048576)},
        FormatCase{"Chm", [] { return Chm(96); }, 11, true, 11, Fixed(4100)},
        FormatCase{"ChmWrongHeaderLength", [] { return Chm(88); }, 11, false, 0, Fixed(0)},
        FormatCase{"DbxMessages",
                   [] {
                     return Dbx(
                         std::string("\xCF\xAD\x12\xFE\xC5\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0", 16));
                   },
                   18, true, 18, Fixed(2600)},
        FormatCase{"DbxFolders",
                   [] {
                     return Dbx(
                         std::string("\xCF\xAD\x12\xFE\xC6\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0", 16));
                   },
                   18, true, 18, Fixed(2600)},
        FormatCase{"DbxOutlookExpress4", [] { return Dbx(std::string("JMF6\x03\x00\x10\x00", 8)); }, 18, true,
                   18, Fixed(2600)},
        FormatCase{"FruityLoops", Flp, 84, true, 84, Fixed(1000)},
        FormatCase{"AccessJet", Mdb, 36, true, 36, Fixed(4 * 2048)},
        FormatCase{"FreeHand", [] { return FreeHand(true); }, 26, true, 26, Fixed(3000)},
        FormatCase{"FreeHandWithoutTrailerCutAtLimit", [] { return FreeHand(false); }, 26, true, 26,
                   Fixed(SIZE_LIMIT)},
        FormatCase{"Emf", Emf, 23, true, 23, Size},
        FormatCase{"Dxf", [] { return Dxf(true); }, 22, true, 22, Size},
        FormatCase{"DxfWithoutEofCutAtLimit", [] { return Dxf(false); }, 22, true, 22, Fixed(SIZE_LIMIT)},
        FormatCase{"LowWord", LowWord, 20, true, 20, Fixed(2048)},
        FormatCase{"SwfPlain", [] { return Swf("FWS"); }, 57, true, 57, Fixed(1500)},
        FormatCase{"SwfPlainWithoutEndTagAtItsLengthNotListed",
                   [] {
                     Bytes b = Swf("FWS");
                     b[1499] = 0x40;
                     return b;
                   },
                   57, true, 57, Fixed(0)},
        FormatCase{"SwfLengthPastTheDeviceNotListed", [] { return Swf("FWS", 0xD0000000u); }, 57, true, 57,
                   Fixed(0)},
        FormatCase{"SwfVersionZeroRefused",
                   [] {
                     Bytes b = Swf("FWS");
                     b[3] = 0;
                     return b;
                   },
                   57, false, 0, Fixed(0)},
        FormatCase{"SwfCompressedWithoutZlibStreamNotListed", [] { return Swf("CWS"); }, 57, true, 57,
                   Fixed(0)},
        FormatCase{"JpegCutAtFrameLimit", TinyFrameJpeg, 32, true, 32, TinyFrameLength},
        FormatCase{"JpegPlainQuantTableFirst", PlainJpeg, 32, true, 32, Size},
        FormatCase{"JpegApp0WithoutTagRefused",
                   [] { return Corpus("baseline_jfif.jpg", [](Bytes& b) { Put(b, 6, "ABCD"); }); }, 32, false,
                   0, Fixed(0)},
        FormatCase{"JpegLowerCaseJfifClaimedNotMeasured",
                   [] { return Corpus("baseline_jfif.jpg", [](Bytes& b) { Put(b, 6, "jfif"); }); }, 32, true,
                   32, Fixed(0)},
        FormatCase{"IconPromisingMoreThanOneMiBRefused",
                   [] { return Corpus("two_sizes.ico", [](Bytes& b) { PutLE(b, 6 + 8, 1048576, 4); }); }, 31,
                   false, 0, Fixed(0)},
        FormatCase{"IconCursorResourceType17",
                   [] { return Corpus("two_sizes.ico", [](Bytes& b) { b[2] = 2; }); }, 31, true, 17, Size},
        FormatCase{"SevenZipEndPastDeviceRefused",
                   [] { return Corpus("archive.7z", [](Bytes& b) { PutLE(b, 12, 3000 * 512, 8); }); }, 68,
                   true, 68, Fixed(0)},
        FormatCase{"CabWithoutSizeRefused",
                   [] { return Corpus("archive.cab", [](Bytes& b) { PutLE(b, 8, 0, 4); }); }, 9, false, 0,
                   Fixed(0)},
        FormatCase{"BmpUnknownInfoHeaderRefused",
                   [] { return Corpus("info_header.bmp", [](Bytes& b) { PutLE(b, 14, 12, 4); }); }, 8, false,
                   0, Fixed(0)},
        FormatCase{"AuUnknownDataSizeRefused",
                   [] { return Corpus("tone.au", [](Bytes& b) { PutBE(b, 8, 0xFFFFFFFF, 4); }); }, 6, false,
                   0, Fixed(0)},
        FormatCase{"RiffSizeTheChunksDoNotReachNotListed",
                   [] { return Corpus("tone.wav", [](Bytes& b) { PutLE(b, 4, b.size() - 8 + 1000, 4); }); },
                   62, true, 62, Fixed(0)},
        FormatCase{"RiffSizePastTheDeviceNotListed",
                   [] { return Corpus("tone.wav", [](Bytes& b) { PutLE(b, 4, 0xFFFFFFF0u, 4); }); }, 62, true,
                   62, Fixed(0)},
        FormatCase{"AuUnknownEncodingRefused",
                   [] { return Corpus("tone.au", [](Bytes& b) { PutBE(b, 12, 0, 4); }); }, 6, false, 0,
                   Fixed(0)},
        FormatCase{"AuDataOfPartSamplesRefused",
                   [] {
                     return Corpus("tone.au", [](Bytes& b) {
                       PutBE(b, 12, 3, 4);  // 16-bit samples: an odd data size cannot be
                       PutBE(b, 8, 1999, 4);
                     });
                   },
                   6, false, 0, Fixed(0)},
        FormatCase{"AuLongerThanTheSizeLimitNotListed",
                   [] { return Corpus("tone.au", [](Bytes& b) { PutBE(b, 8, SIZE_LIMIT, 4); }); }, 6, true, 6,
                   Fixed(0)},
        FormatCase{"RiffUnknownFormType54",
                   [] { return Corpus("tone.wav", [](Bytes& b) { Put(b, 8, "QQQQ"); }); }, 62, true, 54,
                   Size},
        FormatCase{"DjVuFormSizeTooSmallGivesUp",
                   [] { return Corpus("picture.djvu", [](Bytes& b) { PutBE(b, 8, 4, 4); }); }, 82, true, 82,
                   Fixed(0)},
        FormatCase{"MidiFormatThreeRefused",
                   [] { return Corpus("tune.mid", [](Bytes& b) { PutBE(b, 8, 3, 2); }); }, 35, false, 0,
                   Fixed(0)},
        FormatCase{"HtmlWithoutEndCutAtOneMiB",
                   [] {
                     std::string page = "<!-- saved page -->\n<HTML><body>" + std::string(4000, 'w');
                     return Bytes(page.begin(), page.end());
                   },
                   30, true, 30, Fixed(1048576)}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A DXF or FreeHand file without its end marker on a device that ends before the size
// limit gives up instead of claiming bytes that are not there.
TEST(EndMarkerFormats, DeviceEndingBeforeTheLimitGivesUp) {
  for (const Bytes& file : {Dxf(false), FreeHand(false)}) {
    Bytes image = FillerBytes(FILE_SECTOR, 21);
    AppendAtSector(image, file);
    BoundsCheckingDev device(image);
    auto records = Carve(device, {22, 26}, SIZE_LIMIT);
    const CarvedRecord* record = FindRecord(records, FILE_SECTOR);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->length, 0);
  }
}

// The first analyser in table order that accepts a sector owns it: with WAV chosen before
// AVI, both RIFF analysers exist but the first claims every RIFF file.
TEST(SignatureOrder, FirstClaimingAnalyserWins) {
  Bytes image = FillerBytes(1, 31);
  AppendAtSector(image, ReadCorpusFile("clip.avi"));
  BoundsCheckingDev device(image);
  RawAnalyserRegistry registry;
  registry.Rebuild({62, 7});
  ASSERT_EQ(registry.Size(), 2u);
  auto records = Carve(device, {62, 7});
  const CarvedRecord* record = FindRecord(records, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, 7);
}

// Sectors that begin with four zero bytes are never offered, and an empty selection finds
// nothing.
TEST(SignatureWalk, ZeroSectorsAndEmptySelectionFindNothing) {
  BoundsCheckingDev zeros(64);
  EXPECT_TRUE(Carve(zeros, AllTypes()).empty());
  Bytes image = FillerBytes(1, 41);
  AppendAtSector(image, ReadCorpusFile("baseline_jfif.jpg"));
  BoundsCheckingDev device(image);
  EXPECT_TRUE(Carve(device, {}).empty());
}

}  // namespace
}  // namespace velmora::test
