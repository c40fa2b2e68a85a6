// Real pictures, audio and video written by their own tools (tools/make_media_corpus.sh),
// carved through the signature walk in three settings: alone on the device, back to back
// with another file, and followed by unrelated data. The measured length must be the file's
// size wherever the format's rule reaches the real end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "raw/carve_harness.h"
#include "scan/scan_options.h"

namespace velmora::test {
namespace {

constexpr int64_t FILE_SECTOR = 3;

enum class Expect {
  FileSize,   // the whole file
  NotListed,  // claimed with its type, measured as nothing
};

struct MediaCase {
  const char* name;
  const char* file;
  int32_t type;
  Expect expect;
};

enum class Layout { Alone, BackToBack, FollowedByFiller };

const MediaCase MEDIA_CASES[] = {
    {"TiffLittleEndian", "little_endian.tif", 59, Expect::FileSize},
    {"TiffBigEndianLzw", "big_endian.tif", 59, Expect::FileSize},
    {"TiffWithExifTags", "exif_tags.tif", 59, Expect::FileSize},
    {"Png", "picture.png", 46, Expect::FileSize},
    {"GifStill", "still.gif", 27, Expect::FileSize},
    {"GifAnimated", "animated.gif", 27, Expect::FileSize},
    {"PsdPackBits", "picture.psd", 49, Expect::FileSize},
    {"PsdRawData", "raw_data.psd", 49, Expect::FileSize},
    {"Mp3Id3v23", "id3v23.mp3", 40, Expect::FileSize},
    {"Mp3Id3v1Trailer", "id3v1_trailer.mp3", 40, Expect::FileSize},
    {"Mp3Id3v24", "id3v24.mp3", 40, Expect::FileSize},
    {"Mp4", "clip.mp4", 41, Expect::FileSize},
    {"ThreeGp", "clip.3gp", 1, Expect::FileSize},
    {"QuickTime", "clip.mov", 39, Expect::FileSize},
    {"Matroska", "clip.mkv", 77, Expect::FileSize},
    {"WebM", "clip.webm", 78, Expect::FileSize},
    {"OggVorbis", "tone.ogg", 74, Expect::FileSize},
    {"OggTheora", "clip.ogv", 75, Expect::FileSize},
    {"FlashVideo", "clip.flv", 73, Expect::FileSize},
    {"AsfWmv", "clip.wmv", 5, Expect::FileSize},
    {"Amr", "tone.amr", 81, Expect::FileSize},
};

using MediaParam = std::tuple<MediaCase, Layout>;

std::string ParamName(const testing::TestParamInfo<MediaParam>& info) {
  static const char* const LAYOUTS[] = {"Alone", "BackToBack", "FollowedByFiller"};
  return std::string(std::get<0>(info.param).name) + "_" + LAYOUTS[static_cast<int>(std::get<1>(info.param))];
}

// Where the file lies: at sector FILE_SECTOR in every layout.
std::vector<uint8_t> LayOut(const std::vector<uint8_t>& file, Layout layout) {
  std::vector<uint8_t> image = FillerBytes(FILE_SECTOR, 11);
  switch (layout) {
    case Layout::Alone:
      // Nothing after the file but the zeros that fill its last sector.
      image.insert(image.end(), file.begin(), file.end());
      image.resize((image.size() + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE, 0);
      break;
    case Layout::BackToBack:
      AppendAtSector(image, file);
      AppendAtSector(image, ReadCorpusFile("tone.wav"));
      AppendAtSector(image, ReadCorpusFile("baseline_jfif.jpg"));
      break;
    case Layout::FollowedByFiller:
      AppendAtSector(image, file);
      AppendAtSector(image, FillerBytes(40, 12));
      break;
  }
  return image;
}

class MediaCorpusWalk : public testing::TestWithParam<MediaParam> {};

// The size limit the real files are carved with.
constexpr int64_t WALK_LIMIT = 300000;

TEST_P(MediaCorpusWalk, MeasuresTheRealFile) {
  const auto& [c, layout] = GetParam();
  const auto file = ReadCorpusFile(c.file);
  ASSERT_FALSE(file.empty());
  BoundsCheckingDev device(LayOut(file, layout));
  auto records = Carve(device, AllTypes(), WALK_LIMIT);
  const CarvedRecord* record = FindRecord(records, FILE_SECTOR);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->typeId, c.type);
  EXPECT_EQ(record->length, c.expect == Expect::FileSize ? static_cast<int64_t>(file.size()) : 0);
  if (layout == Layout::BackToBack) {
    // The next file is still found at its own sector.
    const int64_t next = FILE_SECTOR + (static_cast<int64_t>(file.size()) + SECTOR_SIZE - 1) / SECTOR_SIZE;
    const CarvedRecord* wav = FindRecord(records, next);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->typeId, 62);
  }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, MediaCorpusWalk,
                         testing::Combine(testing::ValuesIn(MEDIA_CASES),
                                          testing::Values(Layout::Alone, Layout::BackToBack,
                                                          Layout::FollowedByFiller)),
                         ParamName);

// Damaged copies: cut at several points and placed last on the device, or with bytes of the
// first 4 KiB overwritten. Measuring must end, stay inside the device (BoundsCheckingDev)
// and inside its buffers (the sanitizers), whatever it concludes.
class DamagedMediaWalk : public testing::TestWithParam<MediaCase> {};

TEST_P(DamagedMediaWalk, EndsAndStaysInsideTheDevice) {
  const MediaCase& c = GetParam();
  const auto file = ReadCorpusFile(c.file);
  ASSERT_FALSE(file.empty());
  for (const size_t keep : {size_t{8}, size_t{40}, size_t{600}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(keep));
    std::vector<uint8_t> image = FillerBytes(2, 7);
    image.insert(image.end(), file.begin(),
                 file.begin() + static_cast<std::ptrdiff_t>(std::min(keep, file.size())));
    BoundsCheckingDev device(image);
    Carve(device, AllTypes());
  }
  std::mt19937 random(static_cast<uint32_t>(file.size()));
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("damage round " + std::to_string(round));
    std::vector<uint8_t> damaged = file;
    const size_t span = std::min<size_t>(damaged.size(), 4096);
    for (int i = 0; i < 6; ++i) damaged[4 + random() % (span - 4)] = static_cast<uint8_t>(random());
    std::vector<uint8_t> image = FillerBytes(2, 8);
    AppendAtSector(image, damaged);
    BoundsCheckingDev device(image);
    Carve(device, AllTypes());
  }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, DamagedMediaWalk, testing::ValuesIn(MEDIA_CASES),
                         [](const testing::TestParamInfo<MediaCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora::test
