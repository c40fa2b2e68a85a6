// The movie check on clips written by ffmpeg (tools/make_media_corpus.sh,
// tools/make_phone_camera_corpus.sh): every chunk the sample tables place lies in the media
// data, whether the movie box comes first or last; a chunk moved out of the media data, or a
// clip cut inside it, is found, at the chunk's offset; fragmented clips keep their samples
// in fragments, which the check leaves alone.
#include "app/movie_sample_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/file_verdicts.h"
#include "filetree/tree_builder.h"
#include "storage/devices/bytes_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

std::vector<uint8_t> Corpus(const std::string& name) {
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/corpus/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Find(const std::vector<uint8_t>& file, const std::string& type) {
  const std::string text(file.begin(), file.end());
  const size_t at = text.find(type);
  EXPECT_NE(at, std::string::npos) << type;
  return at == std::string::npos ? 0 : at - 4;  // the box's size field
}

void PutBe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

enum class Edit {
  None,
  FirstChunkIntoMovieBox,  // the first stco entry points at the movie box
  FirstChunkPastTheEnd,    // the first stco entry points beyond the file
  CutInsideMediaData,      // the file ends half-way through its media data (movie box first)
};

struct MovieCase {
  const char* name;
  const char* file;
  Edit edit;
  bool intact;
};

class MovieSampleCheck : public testing::TestWithParam<MovieCase> {};

TEST_P(MovieSampleCheck, ChunksLieInTheMediaData) {
  const MovieCase& c = GetParam();
  auto file = Corpus(c.file);
  ASSERT_GT(file.size(), 1000u);
  int64_t expected = -1;
  const size_t stco = Find(file, "stco");
  const size_t firstEntry = stco + 16;  // size, type, version and flags, count
  switch (c.edit) {
    case Edit::None:
      break;
    case Edit::FirstChunkIntoMovieBox:
      PutBe32(file, firstEntry, static_cast<uint32_t>(Find(file, "moov")));
      expected = static_cast<int64_t>(Find(file, "moov"));
      break;
    case Edit::FirstChunkPastTheEnd:
      PutBe32(file, firstEntry, static_cast<uint32_t>(file.size() + 4096));
      expected = static_cast<int64_t>(file.size());
      break;
    case Edit::CutInsideMediaData: {
      const size_t mdat = Find(file, "mdat");
      ASSERT_GT(mdat, stco) << "the movie box should come first";
      file.resize(mdat + (file.size() - mdat) / 2);
      break;
    }
  }
  const int64_t at = MovieSampleDamageAt(file);
  if (c.intact) {
    EXPECT_EQ(at, -1);
    return;
  }
  ASSERT_GE(at, 0);
  if (expected >= 0) {
    EXPECT_EQ(at, expected);
  }
  if (c.edit == Edit::CutInsideMediaData) {
    EXPECT_GT(at, static_cast<int64_t>(Find(file, "mdat")));
    EXPECT_LE(at, static_cast<int64_t>(file.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, MovieSampleCheck,
    testing::Values(MovieCase{"Mp4MoovLast", "clip.mp4", Edit::None, true},
                    MovieCase{"Mp4MoovFirst", "moov_first.mp4", Edit::None, true},
                    MovieCase{"Mp4GoPro", "brand_mp41.mp4", Edit::None, true},
                    MovieCase{"QuickTimeMoovLast", "clip.mov", Edit::None, true},
                    MovieCase{"QuickTimeMoovFirst", "moov_first.mov", Edit::None, true},
                    MovieCase{"Mp4Fragmented", "fragmented.mp4", Edit::None, true},
                    MovieCase{"ChunkInTheMovieBox", "clip.mp4", Edit::FirstChunkIntoMovieBox, false},
                    MovieCase{"QuickTimeChunkInTheMovieBox", "clip.mov", Edit::FirstChunkIntoMovieBox, false},
                    MovieCase{"ChunkPastTheEnd", "moov_first.mp4", Edit::FirstChunkPastTheEnd, false},
                    MovieCase{"CutInsideMediaData", "moov_first.mp4", Edit::CutInsideMediaData, false}),
    [](const testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

// Through the verdicts: a carved clip whose box walk measures its size exactly is still
// damaged when a chunk lies outside its media data, and the reason says where.
TEST(MovieVerdict, AChunkOutsideTheMediaDataMakesTheClipDamaged) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    auto file = Corpus("clip.mp4");
    const size_t moov = Find(file, "moov");
    if (moved) PutBe32(file, Find(file, "stco") + 16, static_cast<uint32_t>(moov));
    std::vector<uint8_t> image = file;
    image.resize((file.size() + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE + SECTOR_SIZE);
    CBytesDev device(image.data(), image.size());
    TreePtr tree(test::MakeRoot(u"all", FS_UNKNOWN));
    CFileSystemNode* raw = test::MakeRoot(u"Raw Files", FS_RAW);
    raw->SetVolumeLocation(0, 1);
    tree->AppendChild(raw);
    CFileNode* clip =
        test::AddFile(test::AddFolder(raw, u"MP4"), u"f0000000.mp4", static_cast<int64_t>(file.size()));
    auto runs = std::make_unique<IDataRunList>();
    runs->AddRun({0, static_cast<int64_t>(image.size() / SECTOR_SIZE) - 1});
    test::PropsOf(clip)->SetDataRunList(std::move(runs));
    const VerdictResult verdict = CheckFileContent(clip, &device);
    EXPECT_EQ(verdict.verdict, moved ? FileVerdict::Damaged : FileVerdict::Intact) << verdict.reason;
    if (moved) {
      EXPECT_NE(verdict.reason.find(std::to_string(moov)), std::string::npos) << verdict.reason;
    }
  }
}

}  // namespace
}  // namespace velmora
