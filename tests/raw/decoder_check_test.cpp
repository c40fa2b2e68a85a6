// Carved files opened by the decoders of their formats (libheif's heif-convert, libavif's
// avifdec, libwebp's dwebp, libjxl's djxl, the reference flac decoder, sqlite3's integrity
// check, ffprobe over libavformat and libraw's raw-identify and unprocessed_raw): the carved
// bytes, written out of a device image on which the file lies between random data, must
// decode whole, which checks what the structure walks cannot (every picture item, every
// audio frame, every page, every packet).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "raw/document_fixtures.h"

namespace velmora::test {
namespace {

struct DecoderCase {
  const char* name;
  const char* file;
  int32_t type;
  const char* command;  // %s: the carved file; %o: an output path in the same folder
};

// libraw's raw-identify must name the camera, and its unprocessed_raw must unpack the samples.
#define RAW_CHECK(camera) "raw-identify '%s' | grep -q ' is a " camera " image' && unprocessed_raw '%s'"

const DecoderCase DECODER_CASES[] = {
    {"Heic", "picture.heic", 91, "heif-convert -q 90 '%s' '%o.png'"},
    {"HeicWithThumbnail", "thumbnail.heic", 91, "heif-convert -q 90 '%s' '%o.png'"},
    {"Avif", "picture.avif", 92, "avifdec '%s' '%o.png'"},
    {"WebpLossy", "lossy.webp", 93, "dwebp '%s' -o '%o.png'"},
    {"JpegXl", "picture.jxl", 108, "djxl '%s' '%o.png'"},
    {"JpegXlRecompressedJpeg", "recompressed_jpeg.jxl", 108, "djxl '%s' '%o.jpg'"},
    {"WebpAnimated", "animated.webp", 93, "ffprobe -v error -show_format '%s'"},
    {"FlacRecording", "recording.flac", 85, "flac -s -t '%s'"},
    {"SqliteWal", "app_wal.sqlite", 103, "test \"$(sqlite3 '%s' 'PRAGMA integrity_check;')\" = ok"},
    {"Mp4Fragmented", "fragmented.mp4", 41, "ffprobe -v error -show_format '%s'"},
    {"TransportStream", "clip.ts", 101, "ffprobe -v error -show_format '%s'"},
    {"AvchdTransportStream", "clip.m2ts", 102, "ffprobe -v error -show_format '%s'"},
    {"Mxf", "clip.mxf", 107, "ffprobe -v error -show_format '%s'"},
    {"AacAdts", "voice.aac", 104, "ffprobe -v error -show_format '%s'"},
    // Camera raw files (tools/make_camera_raw_corpus.sh lays them out from the formats'
    // public descriptions, as no tool here writes them): libraw names the camera and unpacks
    // the raw samples.
    {"NikonNef", "camera.nef", 110, RAW_CHECK("Nikon D700")},
    {"NikonCoolpixNrw", "coolpix.nrw", 111, RAW_CHECK("Nikon COOLPIX P7000")},
    {"OlympusOrf", "camera.orf", 112, RAW_CHECK("Olympus E-M5")},
    {"PanasonicRw2", "camera.rw2", 113, RAW_CHECK("Panasonic DMC-GH4")},
    {"PentaxPef", "camera.pef", 114, RAW_CHECK("Pentax K-5")},
    {"FujifilmRaf", "camera.raf", 115, RAW_CHECK("Fujifilm X-T2")},
};

std::string Expand(std::string command, const std::string& file, const std::string& output) {
  for (size_t at; (at = command.find("%s")) != std::string::npos;) command.replace(at, 2, file);
  for (size_t at; (at = command.find("%o")) != std::string::npos;) command.replace(at, 2, output);
  return command;
}

class DecoderCheck : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderCheck, CarvedFileDecodes) {
  const DecoderCase& c = GetParam();
  const int64_t limit = 1000000;
  const auto file = ReadCorpusFile(c.file);
  ASSERT_FALSE(file.empty());
  const LaidOut laid = LayOut(file, Layout::FollowedByBinary);
  BoundsCheckingDev device(laid.image);
  auto records = Carve(device, AllTypes(), limit);
  const CarvedRecord* record = FindRecord(records, laid.fileSector);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->typeId, c.type);
  ASSERT_GT(record->length, 0);
  const auto begin = laid.image.begin() + static_cast<std::ptrdiff_t>(laid.fileSector * SECTOR_SIZE);
  const std::vector<uint8_t> carved(begin, begin + static_cast<std::ptrdiff_t>(record->length));

  char folder[] = "/tmp/velmora-decoder-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/carved";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(carved.data()), static_cast<std::streamsize>(carved.size()));
  }
  const std::string command = Expand(c.command, path, std::string(folder) + "/decoded") + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  EXPECT_EQ(status, 0) << command;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, DecoderCheck, testing::ValuesIn(DECODER_CASES),
                         [](const testing::TestParamInfo<DecoderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora::test
