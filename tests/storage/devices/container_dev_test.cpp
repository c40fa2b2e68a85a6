// The container devices: recognising a container by its signature, finding the pieces of a
// split image from any one of them, reading across pieces, and a piece or an EWF chunk that
// cannot be delivered becoming failed reads of its own sectors only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/temp_dir.h"
#include "storage/devices/container_kind.h"
#include "storage/devices/ewf_dev.h"
#include "storage/devices/source_open.h"
#include "storage/devices/split_raw_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The size is a minimum: shorter text is padded with zeros, longer text is kept whole. "conectix"
// with 512 becomes its 8 characters and 504 zeros.
std::vector<uint8_t> Bytes(const std::string& text, size_t size = 0) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

// Head and tail are std::string rather than char pointers, so signatures may contain zero bytes.
struct SignatureCase {
  const char* name;
  std::string head;
  std::string tail;
  ContainerKind kind;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages in
// place of a dump of its bytes.
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

class DetectContainerTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(DetectContainerTest, NamesTheContainerOfItsSignature) {
  const auto head = Bytes(GetParam().head, 64);
  // An empty tail stays empty instead of becoming 512 zeros, so those rows show that the head
  // alone decides.
  const auto tail = Bytes(GetParam().tail, GetParam().tail.empty() ? 0 : 512);
  EXPECT_EQ(DetectContainer(head, tail), GetParam().kind);
}

using namespace std::string_literals;
// The s suffix keeps zero bytes inside a literal; without it "\0conectix" would turn into an empty
// string. That row puts the footer text at byte 1 of the last 512, so 511 bytes remain from there
// to the end. Two bytes in, as with "xxconectix", it no longer counts.
INSTANTIATE_TEST_SUITE_P(
    Signatures, DetectContainerTest,
    ::testing::Values(
        SignatureCase{"E01", "EVF\x09\x0d\x0a\xff\x00\x01"s, "", ContainerKind::Ewf},
        SignatureCase{"Ex01", "EVF2\x0d\x0a\x81\x00"s, "", ContainerKind::Ewf},
        SignatureCase{"EvfWithoutItsBinaryTail", "EVF\x09\x0d\x0a"s, "", ContainerKind::None},
        SignatureCase{"DynamicVhdFooterCopy", "conectix", "", ContainerKind::Vhd},
        SignatureCase{"FixedVhdFooter", "\xeb\x3c\x90MSDOS5.0"s, "conectix", ContainerKind::Vhd},
        SignatureCase{"FixedVhdFooterOf511Bytes", "\xeb\x3c\x90"s, "\0conectix"s, ContainerKind::Vhd},
        SignatureCase{"FooterTextElsewhereInTheTail", "\xeb\x3c\x90"s, "xxconectix", ContainerKind::None},
        SignatureCase{"Vhdx", "vhdxfile", "", ContainerKind::Vhdx},
        SignatureCase{"SparseVmdk", "KDMV\x01"s, "", ContainerKind::Vmdk},
        SignatureCase{"EsxSparseVmdk", "COWD", "", ContainerKind::Vmdk},
        SignatureCase{"VmdkDescriptor", "# Disk DescriptorFile\nversion=1\n", "", ContainerKind::Vmdk},
        SignatureCase{"Qcow", "QFI\xfb\0\0\0\x03"s, "", ContainerKind::Qcow},
        SignatureCase{"QfiWithoutItsHighByte", "QFI ", "", ContainerKind::None},
        SignatureCase{"MbrDisk", std::string(446, '\0') + "\x80", "", ContainerKind::None}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers a head that ends inside the signature and one with no bytes at all, the sizes at which a
// comparison could run past the data.
TEST(DetectContainerTest, ShortFilesAreNoContainer) {
  EXPECT_EQ(DetectContainer(Bytes("EVF"), {}), ContainerKind::None);
  EXPECT_EQ(DetectContainer({}, {}), ContainerKind::None);
}

// A folder of pieces with the given names, piece i holding `sizes[i]` bytes of the pattern
// byte(offset * 7 + offset / 512) of the whole image.
class SplitFolder {
 public:
  // Both lists need the same length, since sizes is indexed by the position of the name. The
  // offset runs on from piece to piece, so whole_ is the image the joined pieces must reproduce.
  SplitFolder(const std::vector<std::string>& names, const std::vector<size_t>& sizes) : dir_("split") {
    uint64_t offset = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string bytes(sizes[i], '\0');
      for (auto& b : bytes) {
        // The first term alone repeats every 256 bytes and would make all sectors equal; the
        // second tells them apart. Offset 0 gives 0, while offset 512 gives 3585, which is 1 as a
        // byte.
        b = static_cast<char>(offset * 7 + offset / 512);
        whole_.push_back(static_cast<uint8_t>(b));
        ++offset;
      }
      // The stream is a temporary, so the piece is flushed and closed at the end of this
      // statement.
      std::ofstream(dir_.Path() / names[i], std::ios::binary) << bytes;
    }
  }
  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  const std::vector<uint8_t>& Whole() const { return whole_; }

 private:
  test::TempDir dir_;
  std::vector<uint8_t> whole_;
};

// present names the files put on disk and named the one the search starts from, which need not be
// the first.
struct PiecesCase {
  const char* name;
  std::vector<std::string> present;
  std::string named;
  std::vector<std::string> expected;  // "" for a missing piece; empty: not a split image
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class FindSplitPiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(FindSplitPiecesTest, FindsTheSetFromAnyPiece) {
  SplitFolder folder(GetParam().present, std::vector<size_t>(GetParam().present.size(), 512));
  std::vector<std::string> expected;
  // A missing piece stays an empty string instead of a path, so the pieces after it keep their
  // position in the set.
  for (const auto& name : GetParam().expected) expected.push_back(name.empty() ? "" : folder.Path(name));
  EXPECT_EQ(FindSplitPieces(folder.Path(GetParam().named)), expected);
}

// The long row exists for the carry from "az" to "ba". A gap in the middle is reported as an empty
// entry, but without its first piece, or with only one piece, the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Names, FindSplitPiecesTest,
    ::testing::Values(
        PiecesCase{"FromOne", {"c.001", "c.002", "c.003"}, "c.001", {"c.001", "c.002", "c.003"}},
        PiecesCase{"FromALaterPiece", {"c.001", "c.002", "c.003"}, "c.003", {"c.001", "c.002", "c.003"}},
        PiecesCase{"FromZero", {"c.000", "c.001"}, "c.001", {"c.000", "c.001"}},
        PiecesCase{"TwoDigits", {"c.00", "c.01"}, "c.01", {"c.00", "c.01"}},
        PiecesCase{"Letters", {"c.aa", "c.ab", "c.ac"}, "c.ab", {"c.aa", "c.ab", "c.ac"}},
        PiecesCase{"PastTheLetterZ",
                   {"c.aa", "c.ab", "c.ac", "c.ad", "c.ae", "c.af", "c.ag", "c.ah", "c.ai",
                    "c.aj", "c.ak", "c.al", "c.am", "c.an", "c.ao", "c.ap", "c.aq", "c.ar",
                    "c.as", "c.at", "c.au", "c.av", "c.aw", "c.ax", "c.ay", "c.az", "c.ba"},
                   "c.ba",
                   {"c.aa", "c.ab", "c.ac", "c.ad", "c.ae", "c.af", "c.ag", "c.ah", "c.ai",
                    "c.aj", "c.ak", "c.al", "c.am", "c.an", "c.ao", "c.ap", "c.aq", "c.ar",
                    "c.as", "c.at", "c.au", "c.av", "c.aw", "c.ax", "c.ay", "c.az", "c.ba"}},
        PiecesCase{"MissingMiddlePiece", {"c.001", "c.003"}, "c.001", {"c.001", "", "c.003"}},
        PiecesCase{"OnePieceAloneIsAnImage", {"c.001"}, "c.001", {}},
        PiecesCase{"FirstPieceMissing", {"c.002", "c.003"}, "c.003", {}},
        PiecesCase{"NotAPieceName", {"card.img", "card.imh"}, "card.img", {}},
        PiecesCase{"MixedSuffix", {"c.0a", "c.0b"}, "c.0a", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitRawDevTest, ReadsAcrossPiecesThatAreNoWholeSectors) {
  // The pieces add up to 3072 bytes, exactly 6 sectors, but the joins at bytes 1000 and 2000 fall
  // inside sectors 1 and 3.
  SplitFolder folder({"c.001", "c.002", "c.003"}, {1000, 1000, 1072});
  ContainerOpen opened = OpenSplitRawDev(FindSplitPieces(folder.Path("c.002")));
  ASSERT_NE(opened.device, nullptr) << opened.error;
  ASSERT_EQ(opened.device->GetSectorCount(), 6);
  std::vector<uint8_t> sectors(6 * 512);
  ASSERT_TRUE(opened.device->ReadSectors(sectors.data(), 0, 6));
  EXPECT_EQ(sectors, folder.Whole());
  std::vector<uint8_t> one(512);
  // Sector 3 covers bytes 1536 to 2047, so this single read takes its data from both the second
  // and the third piece.
  ASSERT_TRUE(opened.device->ReadSectors(one.data(), 3, 1));
  EXPECT_TRUE(std::equal(one.begin(), one.end(), folder.Whole().begin() + 3 * 512));
  // Sectors run from 0 to 5, so 6 is the first one past the end and has to fail.
  EXPECT_FALSE(opened.device->ReadSectors(one.data(), 6, 1));
}

TEST(SplitRawDevTest, AMissingPieceIsUnreadableAndOnlyIt) {
  SplitFolder folder({"c.001", "c.003"}, {4096, 4096});
  SourceOpenResult r = OpenSource(folder.Path("c.003"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.source.container, ContainerKind::SplitRaw);
  ASSERT_EQ(r.source.sectors, 24);  // the missing piece is taken as long as the first
  std::vector<uint8_t> all(24 * 512);
  // The read succeeds although a third of the range has no file behind it; the loss shows only in
  // the record of unreadable sectors checked below.
  ASSERT_TRUE(r.source.device->ReadSectors(all.data(), 0, 24));
  ASSERT_NE(r.source.rescue, nullptr);
  // 4096 bytes are 8 sectors. A total of 8 together with 8 inside sectors 8 to 15 proves that
  // nothing outside the missing piece is marked.
  EXPECT_EQ(r.source.rescue->Unreadable().Count(0, 24), 8);
  EXPECT_EQ(r.source.rescue->Unreadable().Count(8, 8), 8);
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + 4096, folder.Whole().begin()));
  // The folder wrote its pattern without a gap, so the last piece starts at 4096 in Whole() but at
  // 8192 on the device.
  EXPECT_TRUE(std::equal(all.begin() + 8192, all.end(), folder.Whole().begin() + 4096));
}

// An image whose every sector says its own number, put into an uncompressed E01 so that a
// chosen sector's bytes can be found in the segment file and damaged there.
TEST(EwfDevTest, AChunkThatFailsItsChecksumIsUnreadableAndOnlyIt) {
  test::TempDir dir("ewf-chunk");
  constexpr int kSectors = 2048;
  std::string raw;
  for (int s = 0; s < kSectors; ++s) {
    // The semicolon closes the number, so a search for one sector's text cannot stop at a longer
    // number that starts with the same digits.
    std::string sector = "sector " + std::to_string(s) + ";";
    sector.resize(512, '.');
    raw += sector;
  }
  const fs::path rawPath = dir.Path() / "card.img";
  std::ofstream(rawPath, std::ios::binary) << raw;
  const std::string target = (dir.Path() / "card").string();
  // The test needs the ewfacquire tool on the path and fails here without it. No compression
  // leaves the sector text findable in the segment file, and -b 64 sets the chunk size in sectors
  // that the counts below rely on.
  ASSERT_EQ(
      std::system(("ewfacquire -u -q -t '" + target + "' -c none -b 64 '" + rawPath.string() + "' >/dev/null")
                      .c_str()),
      0);
  const fs::path e01 = dir.Path() / "card.E01";
  std::fstream file(e01, std::ios::in | std::ios::out | std::ios::binary);
  // Stream buffer iterators read past the stream object and set no end-of-file state on it, so the
  // seek and write that follow still work.
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto at = contents.find("sector 1000;");
  ASSERT_NE(at, std::string::npos);
  file.seekp(static_cast<std::streamoff>(at));
  // The new text has the same length as the old, so no offset in the file moves and only the data
  // stops matching its stored checksum.
  file << "SECTOR";
  // Closing flushes the damage to disk before the image is opened through its path.
  file.close();

  SourceOpenResult r = OpenSource(e01.string());
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.source.container, ContainerKind::Ewf);
  ASSERT_EQ(r.source.sectors, kSectors);
  std::vector<uint8_t> all(kSectors * 512);
  ASSERT_TRUE(r.source.device->ReadSectors(all.data(), 0, kSectors));
  // Sector 1000 lies in the chunk of sectors 960..1023.
  EXPECT_EQ(r.source.rescue->Unreadable().Count(0, kSectors), 64);
  EXPECT_EQ(r.source.rescue->Unreadable().Count(960, 64), 64);
  // The bytes on both sides of the failed chunk must be intact; the content delivered for the
  // chunk itself is not checked.
  EXPECT_EQ(std::string(all.begin(), all.begin() + 960 * 512), raw.substr(0, 960 * 512));
  EXPECT_EQ(std::string(all.begin() + 1024 * 512, all.end()), raw.substr(1024 * 512));
}

TEST(EwfDevTest, AFileThatIsNoEvidenceFileIsRefusedWithTheReason) {
  test::TempDir dir("ewf-none");
  const fs::path path = dir.Path() / "card.E01";
  // The length 8 is given because the signature literal ends in a zero byte, which the constructor
  // would otherwise drop. Filler follows in place of real sections.
  std::ofstream(path, std::ios::binary)
      << std::string("EVF\x09\x0d\x0a\xff\x00", 8) + std::string(600, '\x55');
  const ContainerOpen opened = OpenEwfDev(path.string());
  EXPECT_EQ(opened.device, nullptr);
  EXPECT_NE(opened.error, "");
  const SourceOpenResult r = OpenSource(path.string());
  EXPECT_FALSE(r.ok);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // wording of the reason open.
  EXPECT_EQ(r.message.rfind("cannot open " + path.string() + ": ", 0), 0u) << r.message;
}

}  // namespace
}  // namespace velmora
