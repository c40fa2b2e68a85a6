// Fixtures for the document and archive walks: corpus files (some kept gzip-compressed),
// the layouts they are laid on a device in, and a direct measurement through one analyser.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"
#include "raw/carve_harness.h"
#include "scan/scan_options.h"

namespace velmora::test {

// A corpus file; names ending ".gz" are expanded. A missing file fails the test.
inline std::vector<uint8_t> ReadDocumentCorpusFile(const std::string& name) {
  const std::string gz = ".gz";
  if (name.size() <= gz.size() || name.compare(name.size() - gz.size(), gz.size(), gz) != 0) {
    return ReadCorpusFile(name);
  }
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/corpus/" + name;
  std::vector<uint8_t> bytes;
  gzFile in = gzopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << "missing fixture " << path;
  if (in == nullptr) return bytes;
  uint8_t chunk[65536];
  int got = 0;
  while ((got = gzread(in, chunk, sizeof(chunk))) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  EXPECT_EQ(got, 0) << "damaged fixture " << path;
  gzclose(in);
  return bytes;
}

// Bytes with the high bit set: never text, never a brace, a tag or a record signature, so
// whatever a walk finds in them is a fault of the walk.
inline std::vector<uint8_t> BinaryBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(0x80 | (random() & 0x7F));
  return bytes;
}

inline void PadWithZeros(std::vector<uint8_t>& image) {
  image.resize((image.size() + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE, 0);
}

// How a file under test is laid on the device.
enum class Layout {
  Alone,             // at sector 0, the rest of its last sector and 8 more sectors zero
  BackToBack,        // after filler, zero to the sector's end, then another real file
  FollowedByBinary,  // after filler, binary data right after its last byte
};

inline const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::Alone:
      return "Alone";
    case Layout::BackToBack:
      return "BackToBack";
    default:
      return "FollowedByBinary";
  }
}

struct LaidOut {
  std::vector<uint8_t> image;
  int64_t fileSector = 0;
};

inline LaidOut LayOut(const std::vector<uint8_t>& file, Layout layout) {
  LaidOut out;
  if (layout != Layout::Alone) {
    out.image = FillerBytes(3, 11);
    out.fileSector = 3;
  }
  out.image.insert(out.image.end(), file.begin(), file.end());
  if (layout == Layout::FollowedByBinary) {
    const auto binary = BinaryBytes(6 * SECTOR_SIZE, 12);
    out.image.insert(out.image.end(), binary.begin(), binary.end());
  }
  PadWithZeros(out.image);
  if (layout == Layout::Alone) out.image.resize(out.image.size() + 8 * SECTOR_SIZE, 0);
  if (layout == Layout::BackToBack) {
    const auto other = ReadCorpusFile("tone.wav");
    out.image.insert(out.image.end(), other.begin(), other.end());
    PadWithZeros(out.image);
    const auto tail = FillerBytes(2, 13);
    out.image.insert(out.image.end(), tail.begin(), tail.end());
  }
  return out;
}

struct Measured {
  int32_t result = 0;
  int64_t length = 0;
  int32_t typeId = 0;
};

// Claims the file at `sector` with `analyser` as the RAW search does and measures it, with
// `maxFileSize` as the scan options' size limit.
inline Measured MeasureWith(IRawFileAnalyser& analyser, IStorageDev& device, int64_t sector,
                            int64_t maxFileSize = DEFAULT_RAW_MAX_FILE_SIZE) {
  ScanOptions options;
  options.rawMaxFileSize = maxFileSize;
  analyser.UseScanOptions(options);
  std::vector<uint8_t> first(SECTOR_SIZE);
  CRawFileInfo info;
  info.startSector = sector;
  if (!device.ReadSectors(first.data(), sector, 1) ||
      analyser.CheckHeader(first.data(), info, nullptr) == 0) {
    return {};
  }
  Measured m;
  m.result = analyser.MeasureLength(info, &device);
  m.length = info.length;
  m.typeId = info.typeId;
  return m;
}

}  // namespace velmora::test
