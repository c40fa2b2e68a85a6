// Real documents and archives written by their own tools (tools/make_document_corpus.sh),
// carved through the signature walk alone on a device, back to back with another file, and
// followed by unrelated data. The measured length is the file's size wherever the format's
// rule reaches the real end, and the length the rule fixes where it stops early or goes on
// on purpose.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "raw/document_fixtures.h"

namespace velmora::test {
namespace {

struct DocumentCase {
  const char* name;
  const char* file;
  int32_t type;
  int64_t extra;  // expected length = file size + extra
};

const DocumentCase DOCUMENT_CASES[] = {
    // LibreOffice names its WordDocument and PowerPoint Document streams after the fourth
    // directory entry (the PowerPoint directory lies in the file's last sectors, past 890 of
    // them): the kind is found further on in the directory. Its workbook stream is entry 1.
    {"LibreOfficeWord", "letter.doc", 20, 0},
    {"LibreOfficeExcel", "table.xls", 66, 0},
    {"LibreOfficePowerPoint", "slides.ppt.gz", 47, 0},
    {"CompoundWord", "compound_word.cfb", 20, 0},
    {"CompoundWorkbook", "compound_workbook.cfb", 66, 0},
    {"CompoundBook", "compound_book.cfb", 66, 0},
    {"CompoundPowerPoint", "compound_powerpoint.cfb", 47, 0},
    {"CompoundPP40", "compound_pp40.cfb", 47, 0},
    {"CompoundPictures", "compound_pictures.cfb", 47, 0},
    {"CompoundMaxScene", "compound_scene.cfb", 34, 0},
    {"CompoundVisioExtends", "compound_visio.cfb", 61, 1024},
    {"CompoundPerfectOffice", "compound_perfect.cfb", 64, 0},
    {"CompoundPerfectOfficeSummary", "compound_perfect_summary.cfb", 56, 0},
    {"CompoundPublisher", "compound_publisher.cfb", 48, 0},
    {"CompoundNativeContent", "compound_native.cfb", 52, 0},
    {"CompoundProject", "compound_project.cfb", 42, 0},
    {"CompoundAccessProject", "compound_access_project.cfb", 2, 0},
    {"CompoundUnknown", "compound_unknown.cfb", 38, 0},
    {"CompoundLaterRuleWins", "compound_workbook_and_word.cfb", 66, 0},
    {"CompoundExtensionSector", "compound_extended_fat.cfb.gz", 38, 0},
    {"RtfWithUnmatchedTextBrace", "letter.rtf", 55, 0},
    {"Pdf", "letter.pdf", 45, 0},
    {"PdfTwoIncrementalUpdates", "updated.pdf", 45, 0},
    // PostScript inside makes it an Illustrator file, which ends one byte after "%%EOF" LF.
    {"PdfWithPostScriptIsIllustrator", "postscript_inside.pdf", 4, 1},
    {"ZipPlain", "plain.zip", 67, 0},
    {"ZipExtraFieldsAndComment", "commented.zip", 67, 0},
    // Written with one block per record (tar -b 1): no record padding after the end blocks.
    {"TarGnu", "members.tar", 58, 0},
    {"TarPax", "pax.tar", 58, 0},
    {"TarStartingWithADirectory", "folder_first.tar", 58, 0},
    {"Utf16Html", "page_utf16.html", 30, 0},
};

using DocumentParam = std::tuple<DocumentCase, Layout>;

std::string ParamName(const testing::TestParamInfo<DocumentParam>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + LayoutName(std::get<1>(info.param));
}

class DocumentCorpus : public testing::TestWithParam<DocumentParam> {};

TEST_P(DocumentCorpus, ClaimedAndMeasured) {
  const auto& [c, layout] = GetParam();
  const int64_t limit = 1000000;
  const auto file = ReadDocumentCorpusFile(c.file);
  ASSERT_FALSE(file.empty());
  const LaidOut laid = LayOut(file, layout);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, AllTypes(), limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  EXPECT_EQ(record->length, static_cast<int64_t>(file.size()) + c.extra);
  if (laid.fileSector > 0) {
    EXPECT_EQ(FindRecord(records, 0), nullptr) << "filler taken for a file";
  }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, DocumentCorpus,
                         testing::Combine(testing::ValuesIn(DOCUMENT_CASES),
                                          testing::Values(Layout::Alone, Layout::BackToBack,
                                                          Layout::FollowedByBinary)),
                         ParamName);

// A member without data (a directory) does not end the archive, and neither does a single
// zero block: the end is two zero blocks, and then the zero blocks that fill the record they
// end in, when the zeros run to the record's end.
TEST(DocumentCorpusRules, TarFollowedByZerosToTheRecordEndKeepsThem) {
  const auto file = ReadDocumentCorpusFile("members.tar");
  ASSERT_EQ(file.size() % 512, 0u);
  ASSERT_LT(file.size(), 10240u);
  std::vector<uint8_t> image = file;
  image.resize(10240 + 4 * SECTOR_SIZE, 0);
  const auto tail = FillerBytes(2, 17);
  image.insert(image.end(), tail.begin(), tail.end());
  BoundsCheckingDev device(image);
  auto records = Carve(device, {58});
  const CarvedRecord* record = FindRecord(records, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, 10240);
}

// Stored members written to a pipe carry their sizes in the local header and still have the
// data descriptor that flag bit 3 announces: it belongs to the member.
TEST(DocumentCorpusRules, ZipOfStoredMembersWithDataDescriptorsIsWalkedToItsEndRecord) {
  const int64_t limit = 1000000;
  const auto file = ReadDocumentCorpusFile("streamed_stored.zip");
  ASSERT_GT(file.size(), 30u);
  ASSERT_EQ(file[6] & 0x08, 0x08) << "streamed_stored.zip should have been written with data descriptors";
  ASSERT_EQ(file[8], 0) << "streamed_stored.zip should hold stored members";
  for (const Layout layout : {Layout::Alone, Layout::BackToBack, Layout::FollowedByBinary}) {
    SCOPED_TRACE(LayoutName(layout));
    const LaidOut laid = LayOut(file, layout);
    BoundsCheckingDev device(laid.image);
    auto records = Carve(device, {67}, limit);
    const CarvedRecord* record = FindRecord(records, laid.fileSector);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->typeId, 67);
    EXPECT_EQ(record->length, static_cast<int64_t>(file.size()));
  }
}

// Two documents with nothing between them: the first ends where the second's "%PDF-"
// begins, and the second is found on its own.
TEST(DocumentCorpusRules, PdfFollowedDirectlyByAnotherEndsWhereTheSecondBegins) {
  const auto first = ReadDocumentCorpusFile("letter.pdf");
  const auto second = ReadDocumentCorpusFile("updated.pdf");
  std::vector<uint8_t> image = first;
  image.insert(image.end(), second.begin(), second.end());
  PadWithZeros(image);
  BoundsCheckingDev device(image);
  auto records = Carve(device, {45});
  const CarvedRecord* record = FindRecord(records, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, 45);
  EXPECT_EQ(record->length, static_cast<int64_t>(first.size()));
}

// Text after the last "%%EOF" looks like one more incremental update: the scan goes on and
// the document is cut just past the size limit.
TEST(DocumentCorpusRules, PdfFollowedByTextIsCutJustPastTheSizeLimit) {
  const int64_t limit = 40000;
  const auto pdf = ReadDocumentCorpusFile("letter.pdf");
  std::vector<uint8_t> image = pdf;
  const std::string line = "plain text that follows the document on the card\n";
  while (image.size() < 60000) image.insert(image.end(), line.begin(), line.end());
  PadWithZeros(image);
  BoundsCheckingDev device(image);
  auto records = Carve(device, {45}, limit);
  const CarvedRecord* record = FindRecord(records, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, 40001);
}

// A Visio drawing that ends with the device is cut there: its extra 1024 bytes do not exist.
TEST(DocumentCorpusRules, VisioAtTheDeviceEndIsCutThere) {
  const auto file = ReadDocumentCorpusFile("compound_visio.cfb");
  std::vector<uint8_t> image = FillerBytes(1, 5);
  image.insert(image.end(), file.begin(), file.end());
  PadWithZeros(image);
  BoundsCheckingDev device(image);
  auto records = Carve(device, {61});
  const CarvedRecord* record = FindRecord(records, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, 61);
  EXPECT_EQ(record->length, static_cast<int64_t>(image.size()) - SECTOR_SIZE);
}

}  // namespace
}  // namespace velmora::test
