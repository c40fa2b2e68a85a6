// Real files, written by their own tools, laid at a sector boundary between unrelated data:
// the signature walk must claim the file's first sector with the right type and measure the
// length its format's rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raw/carve_harness.h"
#include "scan/scan_options.h"

namespace velmora::test {
namespace {

constexpr int64_t FILE_SECTOR = 3;  // the file under test follows three filler sectors

// How the expected length follows from the file.
enum class Expect {
  FileSize,         // the whole file
  ThroughHtmlEnd,   // up to the closing tag and the line break after it
  SizeLimit,        // the scan options' size limit
  ClaimedNoLength,  // claimed with its type, but not measured (not listed)
  NotClaimed,       // no record at the file's sector
};

struct CorpusCase {
  const char* name;
  const char* file;
  int32_t type;
  Expect expect;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

std::string CaseName(const testing::TestParamInfo<CorpusCase>& info) { return info.param.name; }

class CorpusCarving : public testing::TestWithParam<CorpusCase> {};

// The size limit the files are carved with.
constexpr int64_t CARVE_LIMIT = 300000;

// Filler, the file, filler, another real file, filler.
std::vector<uint8_t> LayOut(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image = FillerBytes(FILE_SECTOR, 1);
  AppendAtSector(image, file);
  AppendAtSector(image, FillerBytes(5, 2));
  AppendAtSector(image, ReadCorpusFile("tone.wav"));
  AppendAtSector(image, FillerBytes(4, 3));
  return image;
}

int64_t ExpectedLength(const CorpusCase& c, const std::vector<uint8_t>& file) {
  switch (c.expect) {
    case Expect::FileSize:
      return static_cast<int64_t>(file.size());
    case Expect::ThroughHtmlEnd: {
      const std::string text(file.begin(), file.end());
      const size_t end = text.find("</html>\n");
      EXPECT_NE(end, std::string::npos);
      return static_cast<int64_t>(end + 8);
    }
    case Expect::SizeLimit:
      return CARVE_LIMIT;
    default:
      return 0;
  }
}

TEST_P(CorpusCarving, ClaimsAndMeasuresTheFile) {
  const CorpusCase& c = GetParam();
  const auto file = ReadCorpusFile(c.file);
  ASSERT_FALSE(file.empty());
  BoundsCheckingDev device(LayOut(file));
  auto records = Carve(device, AllTypes(), CARVE_LIMIT);
  const CarvedRecord* record = FindRecord(records, FILE_SECTOR);
  if (c.expect == Expect::NotClaimed) {
    EXPECT_EQ(record, nullptr);
    return;
  }
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  EXPECT_EQ(record->length, ExpectedLength(c, file));
  EXPECT_EQ(FindRecord(records, 0), nullptr) << "filler taken for a file";
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, CorpusCarving,
    testing::Values(CorpusCase{"BaselineJfifJpeg", "baseline_jfif.jpg", 32, Expect::FileSize},
                    CorpusCase{"ExifJpegWithThumbnail", "exif_thumbnail.jpg", 32, Expect::FileSize},
                    CorpusCase{"ProgressiveJpeg", "progressive.jpg", 32, Expect::FileSize},
                    CorpusCase{"BmpInfoHeader", "info_header.bmp", 8, Expect::FileSize},
                    CorpusCase{"BmpV5Header", "v5_header.bmp", 8, Expect::FileSize},
                    CorpusCase{"IconTwoSizes", "two_sizes.ico", 31, Expect::FileSize},
                    CorpusCase{"DpxBigEndian", "big_endian.dpx", 83, Expect::FileSize},
                    CorpusCase{"DpxLittleEndian", "little_endian.dpx", 83, Expect::FileSize},
                    CorpusCase{"DpxVersion2Refused", "version2.dpx", 83, Expect::NotClaimed},
                    CorpusCase{"EpsWithTiffPreview", "tiff_preview.eps", 24, Expect::FileSize},
                    CorpusCase{"DjVu", "picture.djvu", 82, Expect::FileSize},
                    CorpusCase{"Wave", "tone.wav", 62, Expect::FileSize},
                    CorpusCase{"Avi", "clip.avi", 7, Expect::FileSize},
                    CorpusCase{"SunAudio", "tone.au", 6, Expect::FileSize},
                    CorpusCase{"Flash", "clip.swf", 57, Expect::FileSize},
                    CorpusCase{"Midi", "tune.mid", 35, Expect::FileSize},
                    CorpusCase{"Gzip", "notes.txt.gz", 28, Expect::FileSize},
                    CorpusCase{"SevenZip", "archive.7z", 68, Expect::FileSize},
                    CorpusCase{"Cabinet", "archive.cab", 9, Expect::FileSize},
                    CorpusCase{"Html", "page.html", 30, Expect::ThroughHtmlEnd},
                    CorpusCase{"Flac", "tone.flac", 85, Expect::FileSize},
                    CorpusCase{"Bzip2", "notes.txt.bz2", 87, Expect::FileSize},
                    CorpusCase{"Xz", "notes.txt.xz", 88, Expect::FileSize}),
    CaseName);

// The same files cut short and placed last on the device: measuring must stay inside the
// device (BoundsCheckingDev fails the test otherwise, ASan catches buffer overruns) and end.
class TruncatedCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(TruncatedCorpus, NeverReadsPastTheDevice) {
  const CorpusCase& c = GetParam();
  auto file = ReadCorpusFile(c.file);
  ASSERT_FALSE(file.empty());
  for (const size_t keep : {size_t{40}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> image = FillerBytes(2, 7);
    image.insert(image.end(), file.begin(),
                 file.begin() + static_cast<std::ptrdiff_t>(std::min(keep, file.size())));
    BoundsCheckingDev device(image);
    auto records = Carve(device, AllTypes());
    const CarvedRecord* record = FindRecord(records, 2);
    // Only analysers whose header states the length may claim more than the device holds.
    if (record != nullptr && record->length > 0 && c.expect != Expect::FileSize) {
      EXPECT_LE(record->length, static_cast<int64_t>(image.size()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, TruncatedCorpus,
    testing::Values(CorpusCase{"BaselineJfifJpeg", "baseline_jfif.jpg", 32, Expect::ClaimedNoLength},
                    CorpusCase{"ExifJpegWithThumbnail", "exif_thumbnail.jpg", 32, Expect::ClaimedNoLength},
                    CorpusCase{"Html", "page.html", 30, Expect::ClaimedNoLength},
                    CorpusCase{"Midi", "tune.mid", 35, Expect::FileSize},
                    CorpusCase{"SevenZip", "archive.7z", 68, Expect::ClaimedNoLength},
                    CorpusCase{"DjVu", "picture.djvu", 82, Expect::FileSize},
                    CorpusCase{"Icon", "two_sizes.ico", 31, Expect::FileSize},
                    CorpusCase{"Eps", "tiff_preview.eps", 24, Expect::FileSize},
                    CorpusCase{"EpsText", "ghostscript.eps", 24, Expect::ClaimedNoLength},
                    CorpusCase{"GzipTwoMembers", "two_members.gz", 28, Expect::ClaimedNoLength},
                    CorpusCase{"FlashCompressed", "compressed.swf", 57, Expect::ClaimedNoLength},
                    CorpusCase{"Flac", "tone.flac", 85, Expect::ClaimedNoLength},
                    CorpusCase{"MpegProgramStream", "clip.mpg", 86, Expect::ClaimedNoLength},
                    CorpusCase{"Bzip2", "notes.txt.bz2", 87, Expect::ClaimedNoLength},
                    CorpusCase{"Xz", "notes.txt.xz", 88, Expect::ClaimedNoLength},
                    CorpusCase{"ZipOffice", "letter.docx", 67, Expect::ClaimedNoLength}),
    CaseName);

}  // namespace
}  // namespace velmora::test
