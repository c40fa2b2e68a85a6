// Files of the formats users keep on cards, each written by its own tool
// (tools/make_document_corpus.sh, tools/make_media_corpus.sh), carved alone, back to back with
// another file and followed by unrelated binary data: the carved bytes must be the file,
// exactly, with the type it is listed under.
#include <gtest/gtest.h>
#include <lzma.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "raw/document_fixtures.h"

namespace velmora::test {
namespace {

struct EndCase {
  const char* name;
  const char* file;
  int32_t type;
};

const EndCase END_CASES[] = {
    // ZIP archives whose members carry data descriptors, and ones with extra fields and a
    // comment; documents are named by their mimetype member or their Office parts.
    {"Epub", "book.epub", 94},
    {"Zip64AlignedMembers", "aligned_zip64.zip", 67},
    {"LibreOfficeDocx", "letter.docx", 98},
    {"LibreOfficeXlsx", "table.xlsx", 99},
    {"LibreOfficePptx", "slides.pptx", 100},
    {"LibreOfficeOdt", "letter.odt", 95},
    {"LibreOfficeOds", "table.ods", 96},
    {"JavaArchive", "app.jar", 116},
    {"AndroidPackage", "app.apk", 117},
    {"ZipStreamedToAPipe", "streamed.zip", 67},
    {"ZipWithComment", "commented.zip", 67},
    {"ZipPlain", "plain.zip", 67},
    // tar with GNU tar's default record padding.
    {"TarRecordPadded", "record_padded.tar", 58},
    // gzip with one member, with the original name, and two members in a row.
    {"GzipOneMember", "notes.txt.gz", 28},
    {"GzipWithName", "named.txt.gz", 28},
    {"GzipTwoMembers", "two_members.gz", 28},
    {"Bzip2", "notes.txt.bz2", 87},
    {"Xz", "notes.txt.xz", 88},
    // Text formats end with the line break after their last tag or comment.
    {"Html", "page.html", 30},
    {"EpsImageMagickLevel2", "imagemagick_level2.eps", 24},
    {"EpsImageMagickLevel3", "imagemagick_level3.eps", 24},
    {"EpsGhostscript", "ghostscript.eps", 24},
    {"EpsDosBinaryWithTiffPreview", "tiff_preview.eps", 24},
    // Flash, plain and compressed.
    {"FlashPlain", "clip.swf", 57},
    {"FlashCompressed", "compressed.swf", 57},
    // Pictures.
    {"JpegProgressiveImageMagick", "progressive.jpg", 32},
    {"JpegProgressiveCjpeg", "cjpeg_progressive.jpg", 32},
    // A motion photo: the still and the MP4 clip its XMP names, appended after it.
    {"MotionPhoto", "motion_photo.jpg", 32},
    // A multi-picture JPEG: the preview its MP Index lists after the first picture's end.
    {"MultiPictureJpeg", "multi_picture.jpg", 32},
    {"TiffLittleEndianStripsFirst", "little_endian.tif", 59},
    {"TiffBigEndianStripsFirst", "big_endian_plain.tif", 59},
    {"IconWithPngEntry", "png_entry.ico", 31},
    {"BmpV5Header", "v5_header.bmp", 8},
    // Audio and video.
    {"Mp3Id3v24", "id3v24.mp3", 40},
    {"M4a", "tone.m4a", 90},
    {"ThreeGpMoovLast", "clip.3gp", 1},
    {"ThreeGpMoovFirst", "moov_first.3gp", 1},
    {"QuickTimeMoovLast", "clip.mov", 39},
    {"QuickTimeMoovFirst", "moov_first.mov", 39},
    {"WavUnsigned8", "pcm_u8.wav", 62},
    {"WavSigned16Stereo", "pcm_s16_stereo.wav", 62},
    {"WavSigned24", "pcm_s24.wav", 62},
    {"WavSigned32", "pcm_s32.wav", 62},
    {"WavFloat32", "float32.wav", 62},
    {"WavMuLaw", "mu_law.wav", 62},
    {"WavALaw", "a_law.wav", 62},
    {"WavImaAdpcm", "ima_adpcm.wav", 62},
    {"WavMsAdpcm", "ms_adpcm.wav", 62},
    {"WavGsm", "gsm.wav", 62},
    {"Flac", "tone.flac", 85},
    {"MpegProgramStream", "clip.mpg", 86},
    {"DvdVob", "clip.vob", 86},
    {"Wma", "tone.wma", 89},
    // MP4 of the brands cameras and phones write, named by structure rather than brand.
    {"Mp4BrandGoPro", "brand_mp41.mp4", 41},
    {"Mp4BrandAvc1", "brand_avc1.mp4", 41},
    {"Mp4BrandIso4", "brand_iso4.mp4", 41},
    {"Mp4BrandSonyXavc", "brand_XAVC.mp4", 41},
    {"Mp4BrandCanon", "brand_CAEP.mp4", 41},
    {"Mp4BrandSonyPhone", "brand_MSNV.mp4", 41},
    {"Mp4BrandDash", "brand_dash.mp4", 41},
    {"Mp4MoovFirst", "moov_first.mp4", 41},
    {"Mp4Fragmented", "fragmented.mp4", 41},
    {"Mp4FragmentedWithIndex", "fragmented_with_index.ismv", 41},
    // HEIF and AVIF pictures: ftyp, meta (with the item locations), mdat.
    {"Heic", "picture.heic", 91},
    {"HeicWithThumbnail", "thumbnail.heic", 91},
    {"Avif", "picture.avif", 92},
    // JPEG XL in its container, to the end of its boxes.
    {"JpegXl", "picture.jxl", 108},
    {"JpegXlRecompressedJpeg", "recompressed_jpeg.jxl", 108},
    // WebP: the RIFF size, confirmed by the chunk chain.
    {"WebpLossy", "lossy.webp", 93},
    {"WebpLossless", "lossless.webp", 93},
    {"WebpAnimated", "animated.webp", 93},
    // FLAC of many frames, to its last frame.
    {"FlacRecording", "recording.flac", 85},
    // Transport streams to the end of their packet run.
    {"TransportStream", "clip.ts", 101},
    {"AvchdTransportStream", "clip.m2ts", 102},
    // AAC in ADTS frames, to the last frame.
    {"AacAdts", "voice.aac", 104},
    {"Mxf", "clip.mxf", 107},
    {"OggOpus", "voice.opus", 105},
    // SQLite: the header's page count times its page size, where the change counter proves it.
    {"SqliteRollbackJournal", "app_delete.sqlite", 103},
    {"SqliteWriteAheadLog", "app_wal.sqlite", 103},
    {"SqliteLogFile", "notes.db-wal", 109},
    // Camera raw files laid out from the formats' public descriptions (no tool here writes
    // them; libraw opens each, see the decoder check): the TIFF walk through IFD0, SubIFDs,
    // the Exif IFD and the MakerNote (Nikon's preview lies after the raw data, named only
    // from inside its MakerNote), and Fujifilm's header sections.
    {"NikonNefBigEndian", "camera.nef", 110},
    {"NikonCoolpixNrw", "coolpix.nrw", 111},
    {"OlympusOrf", "camera.orf", 112},
    {"PanasonicRw2", "camera.rw2", 113},
    {"PentaxPef", "camera.pef", 114},
    {"FujifilmRaf", "camera.raf", 115},
};

using EndParam = std::tuple<EndCase, Layout>;

std::string ParamName(const testing::TestParamInfo<EndParam>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + LayoutName(std::get<1>(info.param));
}

class FileEndCorpus : public testing::TestWithParam<EndParam> {};

TEST_P(FileEndCorpus, CarvedFileIsTheOriginal) {
  const auto& [c, layout] = GetParam();
  const int64_t limit = 1000000;
  const auto file = ReadCorpusFile(c.file);  // as stored: the .gz files are what is carved
  ASSERT_FALSE(file.empty());
  const LaidOut laid = LayOut(file, layout);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, AllTypes(), limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  // The file lies at the record's start sector, so the carved bytes are the file exactly when
  // the length is the file's.
  EXPECT_EQ(record->length, static_cast<int64_t>(file.size()));
}

INSTANTIATE_TEST_SUITE_P(RealFiles, FileEndCorpus,
                         testing::Combine(testing::ValuesIn(END_CASES),
                                          testing::Values(Layout::Alone, Layout::BackToBack,
                                                          Layout::FollowedByBinary)),
                         ParamName);

// A clip three times the size limit with its movie box last, as action cameras and phones
// write them: the box walk proves where it ends, so the limit does not cut it. ffmpeg makes
// it at test time (tools/make_long_clip.sh) into a temporary folder.
TEST(LongClip, MoovLastBeyondTheSizeLimitIsCarvedWhole) {
  const int64_t limit = 50000000;
  char folder[] = "/tmp/velmora-long-clip-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string clip = std::string(folder) + "/long.mp4";
  const std::string command =
      std::string(VELMORA_TEST_DATA_DIR) + "/../../tools/make_long_clip.sh '" + clip + "' 150";
  const int made = std::system(command.c_str());
  std::ifstream in(clip, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(clip.c_str());
  rmdir(folder);
  ASSERT_EQ(made, 0) << command;
  ASSERT_GT(file.size(), 150000000u);
  for (const Layout layout : {Layout::Alone, Layout::FollowedByBinary}) {
    SCOPED_TRACE(LayoutName(layout));
    const LaidOut laid = LayOut(file, layout);
    BoundsCheckingDev device(laid.image);
    auto records = Carve(device, {41}, limit);
    const CarvedRecord* record = FindRecord(records, laid.fileSector);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->typeId, 41);
    EXPECT_EQ(record->length, static_cast<int64_t>(file.size()));
  }
}

// A clip whose movie box is gone (here overwritten as free space) has nothing that proves
// its end: the size limit still cuts it, at the end of the first box that passes the limit
// (the media data), while the intact clip is carved whole.
TEST(LongClip, WithoutMovieBoxTheSizeLimitStillCuts) {
  const int64_t limit = 2000;
  auto file = ReadCorpusFile("clip.mp4");
  const std::string text(file.begin(), file.end());
  const size_t mdat = text.find("mdat");
  const size_t moov = text.find("moov");
  ASSERT_NE(mdat, std::string::npos);
  ASSERT_NE(moov, std::string::npos);
  ASSERT_LT(mdat, moov) << "clip.mp4 should hold its movie box last";
  ASSERT_GT(moov - 4, size_t{2000});
  for (const bool movieBox : {true, false}) {
    SCOPED_TRACE(movieBox);
    auto edited = file;
    if (!movieBox) std::copy_n("free", 4, edited.begin() + static_cast<std::ptrdiff_t>(moov));
    const LaidOut laid = LayOut(edited, Layout::FollowedByBinary);
    BoundsCheckingDev device(laid.image);
    auto records = Carve(device, {41}, limit);
    const CarvedRecord* record = FindRecord(records, laid.fileSector);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->length, static_cast<int64_t>(movieBox ? file.size() : moov - 4));
  }
}

// Two recordings of one camera right after each other, without a byte between them: the
// second's tables count from 0 again, so the first clip ends where the second begins.
TEST(TransportStream, BackToBackClipsAreNotMerged) {
  const int64_t limit = 1000000;
  for (const char* name : {"clip.ts", "clip.m2ts"}) {
    SCOPED_TRACE(name);
    const auto file = ReadCorpusFile(name);
    ASSERT_GT(file.size(), 10000u);
    std::vector<uint8_t> image = FillerBytes(3, 31);
    image.insert(image.end(), file.begin(), file.end());
    image.insert(image.end(), file.begin(), file.end());
    AppendAtSector(image, FillerBytes(4, 32));
    BoundsCheckingDev device(image);
    auto records = Carve(device, {101, 102}, limit);
    const CarvedRecord* record = FindRecord(records, 3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->length, static_cast<int64_t>(file.size()));
    // Inside the clips no later packet is listed as a clip of its own; the second clip is,
    // where it starts a sector (the 192-byte packets of clip.m2ts fill whole sectors).
    const bool secondAligned = file.size() % SECTOR_SIZE == 0;
    const int64_t second = 3 + static_cast<int64_t>(file.size()) / SECTOR_SIZE;
    for (const CarvedRecord& r : records) {
      if (r.startSector <= 3) continue;
      const bool isSecond = secondAligned && r.startSector == second;
      EXPECT_EQ(r.length, isSecond ? static_cast<int64_t>(file.size()) : 0) << "at sector " << r.startSector;
    }
  }
}

// A HEIF or AVIF picture whose media data box says size 0 (to the end of the file, as some
// writers leave it): the box walk cannot see the end, the item locations of the metadata box
// can. The last top-level box of these files is the media data.
TEST(HeifEnd, MediaDataToTheEndOfTheFileEndsWithTheLastItem) {
  const int64_t limit = 1000000;
  for (const char* name : {"picture.heic", "thumbnail.heic", "picture.avif"}) {
    SCOPED_TRACE(name);
    auto file = ReadCorpusFile(name);
    size_t pos = 0, mdat = 0;
    while (pos + 8 <= file.size()) {
      const uint32_t size = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
                            (uint32_t{file[pos + 2]} << 8) | file[pos + 3];
      if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                     file.begin() + static_cast<std::ptrdiff_t>(pos + 8), "mdat"))
        mdat = pos;
      if (size < 8) break;
      pos += size;
    }
    ASSERT_EQ(pos, file.size());
    ASSERT_GT(mdat, 0u);
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(mdat), 4, 0);
    for (const Layout layout : {Layout::Alone, Layout::FollowedByBinary}) {
      SCOPED_TRACE(LayoutName(layout));
      const LaidOut laid = LayOut(file, layout);
      BoundsCheckingDev device(laid.image);
      auto records = Carve(device, AllTypes(), limit);
      const CarvedRecord* record = FindRecord(records, laid.fileSector);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->length, static_cast<int64_t>(file.size()));
    }
  }
}

// A database whose header's page count was written under an older change counter (as by a
// writer that does not keep it up to date) has no proven length: claimed, not listed.
TEST(SqliteEnd, StalePageCountIsNotTrusted) {
  const int64_t limit = 1000000;
  auto file = ReadCorpusFile("app_delete.sqlite");
  ASSERT_GT(file.size(), 100u);
  file[95] ^= 0x01;  // the change counter the page count is valid for
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, {103}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, 103);
  EXPECT_EQ(record->length, 0);
}

// Streams whose packets or frames start sectors here and there inside them: every such
// sector a signature matches may be claimed, but none is listed as a file of its own.
struct InnerStartCase {
  const char* name;
  const char* file;
  int32_t type;
};

class InnerStarts : public testing::TestWithParam<InnerStartCase> {};

TEST_P(InnerStarts, OnlyTheFileItselfIsListed) {
  const int64_t limit = 1000000;
  const auto file = ReadCorpusFile(GetParam().file);
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  const auto records = Carve(device, AllTypes(), limit);
  for (const CarvedRecord& r : records) {
    if (r.startSector <= laid.fileSector || r.length == 0) continue;
    EXPECT_GE(r.startSector * SECTOR_SIZE, laid.fileSector * SECTOR_SIZE + static_cast<int64_t>(file.size()))
        << "type " << r.typeId << " listed at sector " << r.startSector << " inside the file";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, InnerStarts,
                         testing::Values(InnerStartCase{"AacAdts", "voice.aac", 104},
                                         InnerStartCase{"TransportStream", "clip.ts", 101},
                                         InnerStartCase{"AvchdTransportStream", "clip.m2ts", 102},
                                         InnerStartCase{"DvdNavigationPacks", "navigation_packs.vob", 86},
                                         InnerStartCase{"Zip64AlignedMembers", "aligned_zip64.zip", 67},
                                         InnerStartCase{"Mxf", "clip.mxf", 107}),
                         [](const testing::TestParamInfo<InnerStartCase>& info) {
                           return std::string(info.param.name);
                         });

// A JPEG whose end meets an unrelated clip at a sector boundary is not joined to it: only a
// still whose XMP names a motion clip goes on into the MP4 that follows.
TEST(MotionPhoto, UnnamedClipAfterAStillIsAFileOfItsOwn) {
  const int64_t limit = 1000000;
  // A comment segment after the JFIF header makes the picture end exactly at a sector
  // boundary, so that the clip's file type box follows its end-of-image marker directly.
  const auto original = ReadCorpusFile("baseline_jfif.jpg");
  ASSERT_GT(original.size(), 20u);
  const size_t app0End = 4 + ((size_t{original[4]} << 8) | original[5]);
  const size_t padded = (original.size() + 4 + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
  const size_t comment = padded - original.size();  // marker, length and text
  std::vector<uint8_t> still(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(app0End));
  still.push_back(0xFF);
  still.push_back(0xFE);
  still.push_back(static_cast<uint8_t>((comment - 2) >> 8));
  still.push_back(static_cast<uint8_t>((comment - 2) & 0xFF));
  still.resize(app0End + comment, 'c');
  still.insert(still.end(), original.begin() + static_cast<std::ptrdiff_t>(app0End), original.end());
  ASSERT_EQ(still.size() % SECTOR_SIZE, 0u);
  const auto clip = ReadCorpusFile("clip.mp4");
  std::vector<uint8_t> image = FillerBytes(3, 41);
  image.insert(image.end(), still.begin(), still.end());
  image.insert(image.end(), clip.begin(), clip.end());
  AppendAtSector(image, FillerBytes(4, 42));
  BoundsCheckingDev device(image);
  auto records = Carve(device, AllTypes(), limit);
  const CarvedRecord* picture = FindRecord(records, 3);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->typeId, 32);
  EXPECT_EQ(picture->length, static_cast<int64_t>(still.size()));
  const CarvedRecord* movie = FindRecord(records, 3 + static_cast<int64_t>(still.size()) / SECTOR_SIZE);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->length, static_cast<int64_t>(clip.size()));
}

// A FLAC recording whose STREAMINFO counts its samples ends at the frame holding the last
// sample, checked by every frame's CRCs, even past the size limit.
TEST(FlacEnd, SampleCountCarriesPastTheSizeLimit) {
  const int64_t limit = 100000;
  const auto file = ReadCorpusFile("recording.flac");
  ASSERT_GT(file.size(), 150000u);
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, {85}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, static_cast<int64_t>(file.size()));
}

// DVD video aligns every pack to a sector; only the first, with the system header, starts
// the file, so one VOB is one carved file, not one per pack.
TEST(MpegProgramStream, LaterPacksAreNoFileStarts) {
  const int64_t limit = 1000000;
  const auto file = ReadCorpusFile("clip.vob");
  ASSERT_GT(file.size(), 4096u);
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  const auto records = Carve(device, {86}, limit);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].startSector, laid.fileSector);
  EXPECT_EQ(records[0].length, static_cast<int64_t>(file.size()));
}

// Camcorders' DVD video repeats the system header in a navigation pack every half second,
// sector-aligned: each such pack is claimed, but inside the stream carved from its first pack
// none is listed as a file of its own, alone, after other data, or twice back to back (the
// second clip's clock starts again, so the first ends where it begins).
TEST(MpegProgramStream, NavigationPacksInsideAStreamAreNotListed) {
  const int64_t limit = 1000000;
  const auto file = ReadCorpusFile("navigation_packs.vob");
  ASSERT_GT(file.size(), 100000u);
  const std::string text(file.begin(), file.end());
  ASSERT_NE(text.find(std::string("\0\0\1\xBB", 4), 4096), std::string::npos) << "a second system header";
  for (const int copies : {1, 2}) {
    SCOPED_TRACE(copies);
    std::vector<uint8_t> image = FillerBytes(3, 21);
    for (int i = 0; i < copies; ++i) AppendAtSector(image, file);
    AppendAtSector(image, FillerBytes(8, 22));
    BoundsCheckingDev device(image);
    const auto records = Carve(device, {86}, limit);
    std::vector<CarvedRecord> listed;
    for (const CarvedRecord& r : records)
      if (r.length > 0) listed.push_back(r);
    ASSERT_EQ(listed.size(), static_cast<size_t>(copies));
    for (int i = 0; i < copies; ++i) {
      EXPECT_EQ(listed[static_cast<size_t>(i)].startSector,
                3 + i * static_cast<int64_t>((file.size() + SECTOR_SIZE - 1) / SECTOR_SIZE));
      EXPECT_EQ(listed[static_cast<size_t>(i)].length, static_cast<int64_t>(file.size()));
    }
  }
}

// A Zip64 archive whose members all start sectors: each member's local header is claimed,
// but only the archive's first is listed; the others walk to the same end record, which
// places the central directory further from the archive's start than from them.
TEST(ZipMembers, MembersOfALargerArchiveAreNotListed) {
  const int64_t limit = 1000000;
  const auto file = ReadCorpusFile("aligned_zip64.zip");
  ASSERT_GT(file.size(), 20000u);
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  const auto records = Carve(device, {67}, limit);
  size_t claimed = 0;
  std::vector<CarvedRecord> listed;
  for (const CarvedRecord& r : records) {
    if (r.startSector < laid.fileSector) continue;
    ++claimed;
    if (r.length > 0) listed.push_back(r);
  }
  EXPECT_GT(claimed, 10u) << "the members should start sectors";
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].startSector, laid.fileSector);
  EXPECT_EQ(listed[0].length, static_cast<int64_t>(file.size()));
}

// Streams whose end is found by decompressing them stop working at the size limit, however
// far the data would expand: 97 KB of gzip that inflate to 100 MB end the inflating at 16
// times the limit and are carved the size limit long, as gzip files were before their end
// could be measured.
TEST(CompressedStreamBounds, DeflateBombStopsAtTheSizeLimit) {
  const int64_t limit = 200000;
  const auto file = ReadCorpusFile("zeros.gz");
  ASSERT_GT(file.size(), 90000u);
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  std::vector<uint8_t> image = laid.image;
  image.resize(image.size() + 400000, 0x80);
  BoundsCheckingDev device(image);
  auto records = Carve(device, {28}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, 200000);
}

// A stream damaged anywhere (data, check value, footer) has no provable end: claimed, but not
// listed.
struct DamageCase {
  const char* name;
  const char* file;
  int32_t type;
  size_t damageAt;  // the damaged byte's offset, counted from the file's end when `fromEnd`
  bool fromEnd;
};

const DamageCase DAMAGE_CASES[] = {
    {"GzipDamagedData", "notes.txt.gz", 28, 12, false},
    {"GzipWrongCrc", "notes.txt.gz", 28, 8, true},
    {"Bzip2DamagedBlock", "notes.txt.bz2", 87, 20, false},
    {"XzDamagedFooter", "notes.txt.xz", 88, 2, true},
    {"FlashCompressedDamagedStream", "compressed.swf", 57, 20, false},
};

class DamagedCompressedStream : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCompressedStream, IsNotListed) {
  const DamageCase& c = GetParam();
  const int64_t limit = 1000000;
  auto file = ReadCorpusFile(c.file);
  ASSERT_GT(file.size(), c.damageAt);
  file[c.fromEnd ? file.size() - c.damageAt : c.damageAt] ^= 0x5A;
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, {c.type}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  EXPECT_EQ(record->length, 0);
}

INSTANTIATE_TEST_SUITE_P(Edited, DamagedCompressedStream, testing::ValuesIn(DAMAGE_CASES),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// Two gzip members whose second one's CRC no longer matches: the file is the first member.
TEST(DamagedCompressedStreamRules, GzipSecondMemberDamagedEndsAfterTheFirst) {
  const int64_t limit = 1000000;
  const auto first = ReadCorpusFile("notes.txt.gz");
  const auto both = ReadCorpusFile("two_members.gz");
  ASSERT_GT(both.size(), first.size() + 18);
  ASSERT_TRUE(std::equal(first.begin(), first.end(), both.begin()))
      << "two_members.gz should start with notes.txt.gz";
  auto file = both;
  file[file.size() - 8] ^= 0x5A;
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, {28}, limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->length, static_cast<int64_t>(first.size()));
}

// xz streams are decoded by one decoder per thread, set up again for each stream: a stream
// that breaks off inside its data, one that asks for a 64 MiB dictionary (xz -9) and one that
// asks for 256 KiB (preset 0, by liblzma, the library xz is built on) each end where they
// would alone, whatever the decoder measured before.
TEST(DamagedCompressedStreamRules, XzStreamsInARowKeepTheirOwnEnds) {
  const int64_t limit = 1000000;
  const auto largeDictionary = ReadCorpusFile("notes.txt.xz");
  auto broken = largeDictionary;
  broken[30] ^= 0x5A;  // inside the LZMA2 data of the only block
  const std::string text(2000, 'n');
  std::vector<uint8_t> smallDictionary(4096);
  size_t written = 0;
  ASSERT_EQ(
      lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                              text.size(), smallDictionary.data(), &written, smallDictionary.size()),
      LZMA_OK);
  smallDictionary.resize(written);

  struct Laid {
    int64_t sector;
    int64_t length;
  };
  std::vector<uint8_t> image = FillerBytes(3, 11);
  std::vector<Laid> expected;
  const std::vector<const std::vector<uint8_t>*> files = {&largeDictionary, &broken, &smallDictionary,
                                                          &largeDictionary, &broken, &largeDictionary};
  for (const auto* file : files) {
    expected.push_back({static_cast<int64_t>(image.size() / SECTOR_SIZE),
                        file == &broken ? 0 : static_cast<int64_t>(file->size())});
    image.insert(image.end(), file->begin(), file->end());
    const auto binary = BinaryBytes(2 * SECTOR_SIZE, 12);
    image.insert(image.end(), binary.begin(), binary.end());
    PadWithZeros(image);
  }
  BoundsCheckingDev device(image);
  auto records = Carve(device, {88}, limit);
  for (const Laid& laid : expected) {
    const CarvedRecord* record = FindRecord(records, laid.sector);
    ASSERT_NE(record, nullptr) << "sector " << laid.sector;
    EXPECT_EQ(record->length, laid.length) << "sector " << laid.sector;
  }
}

}  // namespace
}  // namespace velmora::test
