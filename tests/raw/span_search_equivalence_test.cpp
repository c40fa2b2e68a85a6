// The end searches that used to ask the window reader for one position at a time (EPS text
// lines, RTF groups, the JPEG end marker, the CRW record table) now go over its runs. Each
// must end where the position-at-a-time search ends over a reader that reads whole windows:
// on a device made of real files back to back, from starts that put the search across window
// boundaries, into a sector that cannot be read and up to the device's end, read directly and
// through the scan's read-ahead cache. The references below are those searches as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "carve_harness.h"
#include "raw/analysers/crw_analyser.h"
#include "raw/analysers/eps_analyser.h"
#include "raw/analysers/jpg_analyser.h"
#include "raw/analysers/rtf_analyser.h"
#include "raw/analysers/walk_reading.h"
#include "scan/scan_options.h"
#include "storage/devices/storage_dev_cache.h"
#include "support/memory_dev.h"
#include "whole_window_reader.h"

namespace velmora::test {
namespace {

constexpr int64_t kWindowSectors = ByteWindowReader::WINDOW_SECTORS;
// Three cache blocks and a short fourth; block 1 holds a bad sector, so every window that
// touches it fails, and the cache serves the other blocks from memory.
constexpr int64_t kDeviceSectors = 3 * CACHE_BLOCK_SECTORS + 700;
constexpr int64_t kBadSector = CACHE_BLOCK_SECTORS + 900;
constexpr int64_t kSizeLimit = 1500000;  // past two windows

// Real files made by real tools (tests/data/corpus), back to back and repeated to the
// device's end: text with line ends of every kind, RTF groups, JPEG scans with their stuffed
// FF bytes, and binary data in between.
std::unique_ptr<FaultyDev> MakeDevice() {
  auto device = std::make_unique<FaultyDev>(kDeviceSectors, kBadSector, 1);
  std::vector<uint8_t> mix;
  for (const char* name : {"ghostscript.eps", "letter.rtf", "baseline_jfif.jpg", "imagemagick_level2.eps",
                           "progressive.jpg", "page.html", "exif_thumbnail.jpg", "tiff_preview.eps",
                           "letter.pdf", "cjpeg_progressive.jpg", "raw_data.psd"}) {
    const std::vector<uint8_t> file = ReadCorpusFile(name);
    mix.insert(mix.end(), file.begin(), file.end());
  }
  std::vector<uint8_t>& bytes = device->Bytes();
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = mix[i % mix.size()];
  return device;
}

// File starts: inside the first held block, windows that reach a block's end, windows into
// and after the bad sector, across two held blocks, and near the device's end.
constexpr int64_t kStarts[] = {
    0,
    7,
    301,
    CACHE_BLOCK_SECTORS - kWindowSectors - 3,
    CACHE_BLOCK_SECTORS - 2 * kWindowSectors + 1,
    kBadSector - kWindowSectors - 1,
    kBadSector - 3,
    kBadSector + 1,
    2 * CACHE_BLOCK_SECTORS - 513,
    3 * CACHE_BLOCK_SECTORS - 600,
    kDeviceSectors - kWindowSectors - 5,
    kDeviceSectors - 40,
    kDeviceSectors - 1,
};

class SpanSearches : public testing::Test {
 protected:
  void SetUp() override {
    device = MakeDevice();
    cache = std::make_unique<StorageDevCache>(device.get());
    ASSERT_TRUE(cache->IsReady());
    ASSERT_TRUE(WaitForCacheReader(cache.get()));
  }

  // The device read directly and through the cache.
  std::vector<IStorageDev*> Sources() { return {device.get(), cache.get()}; }

  std::unique_ptr<FaultyDev> device;
  std::unique_ptr<StorageDevCache> cache;
};

struct Measured {
  int32_t result = 0;
  int64_t length = 0;
  bool operator==(const Measured&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Measured& m) {
  return os << "result " << m.result << " length " << m.length;
}

// Measured by a fresh analyser with `limit` as the scan options' size limit.
template <typename Analyser>
Measured Measure(IStorageDev* device, int64_t start, int64_t limit = kSizeLimit) {
  Analyser analyser;
  ScanOptions options;
  options.rawMaxFileSize = limit;
  analyser.UseScanOptions(options);
  CRawFileInfo info;
  info.startSector = start;
  const int32_t result = analyser.MeasureLength(info, device);
  return {result, info.length};
}

int64_t ReferenceAfterLineEnd(WholeWindowReader& reader, int64_t pos) {
  const uint8_t* first = reader.GetBytes(pos, 1);
  if (first == nullptr || (*first != '\n' && *first != '\r')) return pos;
  if (*first == '\n') return pos + 1;
  const uint8_t* second = reader.GetBytes(pos + 1, 1);
  return second != nullptr && *second == '\n' ? pos + 2 : pos + 1;
}

// The text EPS end, one byte at a time: the "%%EOF" line at the outer level.
Measured ReferenceEps(IStorageDev* device, int64_t start, int64_t limit) {
  WholeWindowReader reader(device, start);
  if (reader.GetBytes(0, 30) == nullptr) return {0, 0};
  std::string line;
  size_t lineLength = 0;
  int32_t depth = 0;
  int64_t pos = 0;
  auto isEof = [&] { return lineLength == 5 && line == "%%EOF"; };
  for (; pos < limit; ++pos) {
    const uint8_t* p = reader.GetBytes(pos, 1);
    if (p == nullptr) break;
    const uint8_t c = *p;
    if (c != '\n' && c != '\r') {
      if (line.size() < 16) line.push_back(static_cast<char>(c));
      ++lineLength;
      continue;
    }
    if (line.starts_with("%%BeginDocument")) ++depth;
    if (line.starts_with("%%EndDocument") && depth > 0) --depth;
    if (depth == 0 && isEof()) return {1, ReferenceAfterLineEnd(reader, pos)};
    line.clear();
    lineLength = 0;
  }
  return {1, depth == 0 && isEof() && pos < limit ? pos : 0};
}

// The RTF end, one byte at a time: the outermost group's closing brace.
Measured ReferenceRtf(IStorageDev* device, int64_t start, int64_t limit) {
  WholeWindowReader reader(device, start);
  if (reader.GetBytes(0, 5) == nullptr) return {0, 0};
  int64_t depth = 1;
  bool escaped = false;
  int64_t pos = 5;
  for (;; ++pos) {
    if (pos > limit) break;
    const uint8_t* p = reader.GetBytes(pos, 1);
    if (p == nullptr || *p == 0) break;
    if (escaped) {
      escaped = false;
    } else if (*p == '\\') {
      escaped = true;
    } else if (*p == '{') {
      ++depth;
    } else if (*p == '}' && --depth == 0) {
      ++pos;
      break;
    }
  }
  return {1, CutAtDeviceEnd(pos, device, start)};
}

// The CRW end, one position at a time: a record 0A 30 whose table offset lies 72 bytes
// before the end it gives.
Measured ReferenceCrw(IStorageDev* device, int64_t start) {
  WholeWindowReader reader(device, start);
  for (int64_t i = 1048576; i <= 31457279; ++i) {
    const uint8_t* p = reader.GetBytes(i, 14);
    if (p == nullptr) return {0, 0};
    if (p[0] != 0x0A || p[1] != '0') continue;
    const uint32_t tableOffset = p[10] | p[11] << 8 | p[12] << 16 | static_cast<uint32_t>(p[13]) << 24;
    if (i + 14 - int64_t{tableOffset} == 72) return {1, i + 14};
  }
  return {0, 0};
}

// The JPEG end, one position at a time: the first FF D9 from `scanPos`, at most `limit`
// bytes further, and the first marker in the data that may not stand there.
JpegImageEnd ReferenceJpegEnd(WholeWindowReader& reader, int64_t scanPos, int64_t dataPos, uint32_t limit) {
  JpegImageEnd end;
  for (int64_t i = 0;; ++i) {
    const uint8_t* p = reader.GetBytes(scanPos + i, 2);
    if (p == nullptr) {
      end.end = scanPos + i + (reader.GetBytes(scanPos + i, 1) != nullptr ? 1 : 0);
      return end;
    }
    if ((p[0] == 0xFF && p[1] == 0xD9) || i >= limit) {
      end.end = scanPos + i + 2;
      return end;
    }
    if (p[0] == 0xFF && end.foreignMarkerAt < 0 && scanPos + i >= dataPos && p[1] != 0x00 && p[1] != 0xFF &&
        (p[1] < 0xD0 || p[1] > 0xD7)) {
      end.foreignMarkerAt = scanPos + i;
    }
  }
}

// Size limits that stop the walk inside a line, inside the first window, and past two windows.
constexpr int64_t kLimits[] = {300, 70001, kSizeLimit};

TEST_F(SpanSearches, EpsTextEndsWhereTheByteWalkEnds) {
  for (const int64_t limit : kLimits) {
    for (const int64_t start : kStarts) {
      const Measured expected = ReferenceEps(device.get(), start, limit);
      for (IStorageDev* source : Sources()) {
        EXPECT_EQ(Measure<FileEPSAnalyser>(source, start, limit), expected)
            << "start " << start << " limit " << limit;
      }
    }
  }
}

TEST_F(SpanSearches, RtfEndsWhereTheByteWalkEnds) {
  for (const int64_t limit : kLimits) {
    for (const int64_t start : kStarts) {
      const Measured expected = ReferenceRtf(device.get(), start, limit);
      for (IStorageDev* source : Sources()) {
        EXPECT_EQ(Measure<FileRTFAnalyser>(source, start, limit), expected)
            << "start " << start << " limit " << limit;
      }
    }
  }
}

TEST_F(SpanSearches, CrwEndsWhereTheByteWalkEnds) {
  for (const int64_t start : kStarts) {
    const Measured expected = ReferenceCrw(device.get(), start);
    for (IStorageDev* source : Sources()) {
      EXPECT_EQ(Measure<FileCRWAnalyser>(source, start), expected) << "start " << start;
    }
  }
}

// Scan positions at the start and at a window's last byte, with limits that end the search
// at once, early, and nowhere before the device's end; data that begins at the scan and
// later.
TEST_F(SpanSearches, JpegEndIsWhereTheByteWalkEnds) {
  for (const int64_t start : kStarts) {
    for (const int64_t scanPos : {int64_t{0}, int64_t{524287}}) {
      for (const uint32_t limit : {1u, 1000u, 4000000u}) {
        for (const int64_t dataPos : {scanPos, scanPos + 5000}) {
          WholeWindowReader reference(device.get(), start);
          const JpegImageEnd expected = ReferenceJpegEnd(reference, scanPos, dataPos, limit);
          for (IStorageDev* source : Sources()) {
            ByteWindowReader reader(source, start);
            const JpegImageEnd actual = FindJpegImageEnd(reader, scanPos, dataPos, limit);
            EXPECT_EQ(actual.end, expected.end)
                << "start " << start << " scan " << scanPos << " limit " << limit << " data " << dataPos;
            EXPECT_EQ(actual.foreignMarkerAt, expected.foreignMarkerAt)
                << "start " << start << " scan " << scanPos << " limit " << limit << " data " << dataPos;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::test
