// The format content checks on files that real tools made (tests/data/corpus): each whole
// file checks out; the same file cut short, with a sector zeroed and with a block of another
// file (a JPEG's scan data) inside fails, at or before where the damage starts.
#include "app/content_checks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::vector<uint8_t> Corpus(const std::string& name) {
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/corpus/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A gzip file's inflated content (the corpus keeps some files gzipped).
std::vector<uint8_t> Gunzip(const std::vector<uint8_t>& packed) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
  std::vector<uint8_t> out(size_t{64} << 20);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

using Check = int64_t (*)(std::span<const uint8_t>);
// Where in the file the damage goes, when a share of its length does not fit the format.
using Locate = size_t (*)(const std::vector<uint8_t>&);

// A compound file's first FAT sector: the header's first DIFAT entry.
size_t FirstFatSector(const std::vector<uint8_t>& b) {
  const uint32_t sector =
      uint32_t{b[0x4C]} | (uint32_t{b[0x4D]} << 8) | (uint32_t{b[0x4E]} << 16) | (uint32_t{b[0x4F]} << 24);
  return (size_t{sector} + 1) * 512;
}

struct CheckCase {
  const char* name;
  const char* file;
  bool gunzip;  // the corpus keeps it gzipped
  Check check;
  // Where the damage goes, as a share of the file (0.5 the middle) and the check's own
  // bound: whether it names the part the damage is in (at or before it), or only that
  // something after it fails (an inflate stream that breaks later).
  double at;
  bool namesPart;
  Locate locate = nullptr;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ContentCheckTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    const CheckCase& c = GetParam();
    bytes_ = Corpus(c.file);
    ASSERT_FALSE(bytes_.empty()) << c.file;
    if (c.gunzip) bytes_ = Gunzip(bytes_);
    ASSERT_GE(bytes_.size(), 2048u) << c.file;
    damage_ = c.locate ? c.locate(bytes_)
                       : static_cast<size_t>(static_cast<double>(bytes_.size()) * c.at) & ~size_t{511};
    if (damage_ + 512 > bytes_.size()) damage_ = bytes_.size() - 512;
  }
  void ExpectDamagedAt(const std::vector<uint8_t>& bytes, size_t where) {
    const int64_t at = GetParam().check(bytes);
    EXPECT_GE(at, 0);
    // The part the damage lies in starts before it, or the structure breaks inside it.
    if (GetParam().namesPart) {
      EXPECT_LE(at, static_cast<int64_t>(where) + 512);
    }
  }
  std::vector<uint8_t> bytes_;
  size_t damage_ = 0;
};

TEST_P(ContentCheckTest, WholeFileChecksOut) { EXPECT_EQ(GetParam().check(bytes_), -1); }

TEST_P(ContentCheckTest, CutShortFails) {
  std::vector<uint8_t> cut(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(damage_ + 100));
  ExpectDamagedAt(cut, cut.size());
}

TEST_P(ContentCheckTest, ZeroedSectorFails) {
  std::vector<uint8_t> zeroed = bytes_;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(damage_),
            zeroed.begin() + static_cast<std::ptrdiff_t>(damage_ + 512), 0);
  ExpectDamagedAt(zeroed, damage_);
}

TEST_P(ContentCheckTest, ForeignBlockFails) {
  const std::vector<uint8_t> photo = Corpus("motion_photo.jpg");
  ASSERT_GE(photo.size(), 8192u);
  std::vector<uint8_t> mixed = bytes_;
  std::copy(photo.begin() + 4096, photo.begin() + 4096 + 512,
            mixed.begin() + static_cast<std::ptrdiff_t>(damage_));
  ExpectDamagedAt(mixed, damage_);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ContentCheckTest,
    ::testing::Values(CheckCase{"GzipDocument", "slides.ppt.gz", false, GzipDamageAt, 0.5, false},
                      CheckCase{"GzipCompound", "compound_extended_fat.cfb.gz", false, GzipDamageAt, 0.5,
                                false},
                      CheckCase{"OggVorbis", "tone.ogg", false, OggDamageAt, 0.5, true},
                      CheckCase{"OggOpus", "voice.opus", false, OggDamageAt, 0.5, true},
                      CheckCase{"OggTheora", "clip.ogv", false, OggDamageAt, 0.5, true},
                      // PCM samples hold any bytes: only the chunk tree shows damage, so it goes
                      // over the chunk headers.
                      CheckCase{"WavHeader", "tone.wav", false, RiffDamageAt, 0.0, true},
                      // An AVI's frames are chunks of the movie list, and idx1 points at each.
                      CheckCase{"AviFrames", "clip.avi", false, RiffDamageAt, 0.5, true},
                      CheckCase{"WebP", "animated.webp", false, RiffDamageAt, 0.3, true},
                      // A compound file's data sectors hold any bytes; its FAT and directory
                      // sit at its end in these writers' files.
                      CheckCase{"WordFat", "letter.doc", false, OleDamageAt, 0, true, FirstFatSector},
                      CheckCase{"ExcelFat", "table.xls", false, OleDamageAt, 0, true, FirstFatSector},
                      CheckCase{"PowerPointFat", "slides.ppt.gz", true, OleDamageAt, 0, true, FirstFatSector},
                      CheckCase{"ManyFatSectors", "compound_extended_fat.cfb.gz", true, OleDamageAt, 0, true,
                                FirstFatSector}),
    [](const auto& info) { return std::string(info.param.name); });

// Two members, each with its own CRC-32 and length (gzip of two files concatenated).
TEST(GzipCheckTest, EveryMembersTrailerIsChecked) {
  std::vector<uint8_t> bytes = Corpus("two_members.gz");
  ASSERT_GT(bytes.size(), 40u);
  EXPECT_EQ(GzipDamageAt(bytes), -1);
  // The last member's ISIZE says one byte more.
  std::vector<uint8_t> longer = bytes;
  ++longer[longer.size() - 4];
  EXPECT_GT(GzipDamageAt(longer), 0);
  // Zeros after the last member are padding.
  bytes.resize(bytes.size() + 300, 0);
  EXPECT_EQ(GzipDamageAt(bytes), -1);
}

struct TextCase {
  const char* name;
  std::string text;
  TextCheck check;
  int64_t at;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextCheckTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCheckTest, DecodesOrSaysWhere) {
  const std::string& text = GetParam().text;
  const TextResult result = CheckText({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(result.check, GetParam().check);
  EXPECT_EQ(result.at, GetParam().at);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextCheckTest,
    ::testing::Values(TextCase{"Ascii", "Shopping list\r\n- milk\n\t- bread\n", TextCheck::Decodes, -1},
                      TextCase{"Utf8WithBom", "\xEF\xBB\xBFK\xC3\xA4se, \xE6\x97\xA5\xE6\x9C\xAC\n",
                               TextCheck::Decodes, -1},
                      TextCase{"DosEndMark", "old notes\r\n\x1A", TextCheck::Decodes, -1},
                      // A zeroed tail: the file's last sector now holds zeros.
                      TextCase{"ZeroedTail", std::string("notes\n") + std::string(8, '\0'), TextCheck::Broken,
                               6},
                      // A JPEG's bytes after the text: not UTF-8, control bytes among them.
                      TextCase{"ForeignBlock", std::string("notes\n\xFF\xD8\xFF\xE0\x00\x10JFIF", 16),
                               TextCheck::Broken, 6},
                      // Latin-1: high bytes, no control bytes, cannot be judged.
                      TextCase{"Latin1", "K\xE4se und Br\xF6tchen\n", TextCheck::OtherEncoding, -1},
                      TextCase{"Utf16", std::string("\xFF\xFEh\0i\0", 6), TextCheck::OtherEncoding, -1},
                      // A lone surrogate encoded in UTF-8 does not decode.
                      TextCase{"Surrogate", "a\xED\xA0\x80\x01", TextCheck::Broken, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
