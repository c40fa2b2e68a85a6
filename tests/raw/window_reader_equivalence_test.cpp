// The window reader copies a window in only as far as it is looked at when the scan's
// read-ahead cache already holds the window's sectors, and reads it whole otherwise. Either
// way every answer must be the one of a reader that reads each window whole at once: the
// same null or the same bytes, also on a device with a bad stretch and a short last window.
// The reference is that whole-window reader (whole_window_reader.h); the device is a faulty
// device read directly and through the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw/readers/byte_window_reader.h"
#include "raw/readers/end_marker.h"
#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "storage/devices/storage_dev_cache.h"
#include "support/memory_dev.h"
#include "whole_window_reader.h"

namespace velmora::test {
namespace {

constexpr int64_t kWindowBytes = ByteWindowReader::WINDOW_BYTES;
constexpr int64_t kBufferBytes = ByteWindowReader::BUFFER_BYTES;
constexpr int64_t kBufferSectors = ByteWindowReader::BUFFER_SECTORS;

// Three cache blocks and a short fourth; block 1 holds a bad sector, so the cache keeps it
// as a failed (zero-filled) block and every window touching it is read from the device.
constexpr int64_t kDeviceSectors = 3 * CACHE_BLOCK_SECTORS + 700;
constexpr int64_t kBadSector = CACHE_BLOCK_SECTORS + 900;

// Byte i of the device: different in every sector and at every position of a sector.
uint8_t PatternByte(int64_t i) { return static_cast<uint8_t>((i * 7 + i / SECTOR_SIZE * 13 + 1) % 253); }

std::unique_ptr<FaultyDev> MakeDevice() {
  auto device = std::make_unique<FaultyDev>(kDeviceSectors, kBadSector, 1);
  std::vector<uint8_t>& bytes = device->Bytes();
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(static_cast<int64_t>(i));
  return device;
}

// The device, and the cache over it once its reader has taken in the whole device (it is
// smaller than the ring).
class WindowEquivalence : public testing::Test {
 protected:
  void SetUp() override {
    device = MakeDevice();
    cache = std::make_unique<StorageDevCache>(device.get());
    ASSERT_TRUE(cache->IsReady());
    ASSERT_TRUE(WaitForCacheReader(cache.get()));
    ASSERT_TRUE(cache->HoldsSectors(0, CACHE_BLOCK_SECTORS));
    ASSERT_FALSE(cache->HoldsSectors(CACHE_BLOCK_SECTORS - 10, 20))
        << "the block with the bad sector is held";
    ASSERT_TRUE(cache->HoldsSectors(2 * CACHE_BLOCK_SECTORS, kDeviceSectors - 2 * CACHE_BLOCK_SECTORS));
  }

  std::unique_ptr<FaultyDev> device;
  std::unique_ptr<StorageDevCache> cache;
};

// What a caller may look at after a pointer: what it asked for, and at least a sector.
int64_t Looked(int64_t offset, int32_t minAvailable) {
  return std::min<int64_t>(std::max<int64_t>(minAvailable, SECTOR_SIZE),
                           kBufferBytes - offset % kWindowBytes);
}

void ExpectSameAnswer(const uint8_t* expected, const uint8_t* actual, int64_t offset, int32_t minAvailable) {
  ASSERT_EQ(expected == nullptr, actual == nullptr)
      << "offset " << offset << " minAvailable " << minAvailable;
  if (expected == nullptr) return;
  const auto n = static_cast<size_t>(Looked(offset, minAvailable));
  ASSERT_EQ(std::memcmp(expected, actual, n), 0) << "offset " << offset << " minAvailable " << minAvailable;
}

// File starts: inside one held block, a window ending on a block's last sector, windows
// reaching into the failed block, after it, across two held blocks, and near the end.
constexpr int64_t kFileStarts[] = {
    0,
    5,
    CACHE_BLOCK_SECTORS - kBufferSectors,
    CACHE_BLOCK_SECTORS - kBufferSectors + 1,
    CACHE_BLOCK_SECTORS + 10,
    2 * CACHE_BLOCK_SECTORS,
    3 * CACHE_BLOCK_SECTORS - 600,
    kDeviceSectors - kBufferSectors - 3,
    kDeviceSectors - 40,
    kDeviceSectors - 1,
    kDeviceSectors,
};

struct Request {
  int64_t offset;
  int32_t minAvailable;
};

// In this order on one reader, so that windows are loaded, grown, left and taken up again.
constexpr Request kRequests[] = {
    {0, 1},         {0, 0},           {1, 4},         {511, 2},
    {511, 512},     {600, 1},         {20000, 8},     {9000, 1},
    {200000, 513},  {524287, 1},      {524287, 512},  {524287, 513},
    {524288, 1},    {524288 + 17, 0}, {3 * 512, 512}, {524288 * 2 + 5, 100},
    {300000, 4096}, {524288 * 3, 1},  {20 * 512, 2},  {1000000, 1},
    {-1, 1},        {0, 524800},      {0, 524801},    {600000, 600},
};

TEST_F(WindowEquivalence, GetBytesAnswersAsWholeWindows) {
  for (const int64_t fileStart : kFileStarts) {
    SCOPED_TRACE("file start " + std::to_string(fileStart));
    WholeWindowReader reference(device.get(), fileStart);
    ByteWindowReader direct(device.get(), fileStart);
    ByteWindowReader cached(cache.get(), fileStart);
    for (const Request& r : kRequests) {
      const uint8_t* expected = reference.GetBytes(r.offset, r.minAvailable);
      ExpectSameAnswer(expected, direct.GetBytes(r.offset, r.minAvailable), r.offset, r.minAvailable);
      ExpectSameAnswer(expected, cached.GetBytes(r.offset, r.minAvailable), r.offset, r.minAvailable);
    }
  }
}

// Two readers on one thread take the shared buffer from each other between their calls.
TEST_F(WindowEquivalence, InterleavedReadersAnswerAsWholeWindows) {
  const int64_t starts[2] = {3, 2 * CACHE_BLOCK_SECTORS + 1};
  WholeWindowReader reference[2] = {{device.get(), starts[0]}, {device.get(), starts[1]}};
  ByteWindowReader cached[2] = {{cache.get(), starts[0]}, {cache.get(), starts[1]}};
  for (const Request& r : kRequests) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("reader " + std::to_string(k));
      const uint8_t* expected = reference[k].GetBytes(r.offset, r.minAvailable);
      ExpectSameAnswer(expected, cached[k].GetBytes(r.offset, r.minAvailable), r.offset, r.minAvailable);
    }
  }
}

// Walking with runs visits exactly the positions that GetBytes serves, with the same
// bytes, and stops where GetBytes would first answer null.
void WalkRuns(IStorageDev* source, IStorageDev* readerDevice, int64_t fileStart, int64_t from, int64_t to,
              int32_t minAvailable) {
  WholeWindowReader reference(source, fileStart);
  ByteWindowReader reader(readerDevice, fileStart);
  int64_t pos = from;
  while (pos < to) {
    const WindowRun run = reader.GetRun(pos, minAvailable);
    if (run.count == 0) {
      EXPECT_EQ(reference.GetBytes(pos, minAvailable), nullptr) << "run refused at " << pos;
      return;
    }
    ASSERT_LE(pos % kWindowBytes + run.count, kWindowBytes) << "run crosses a window at " << pos;
    const int64_t count = std::min(run.count, to - pos);
    const auto wanted = static_cast<size_t>(std::max(minAvailable, 1));
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* expected = reference.GetBytes(pos + i, minAvailable);
      ASSERT_NE(expected, nullptr) << "run serves " << pos + i;
      ASSERT_EQ(std::memcmp(expected, run.bytes + i, wanted), 0) << "at " << pos + i;
    }
    pos += count;
  }
  EXPECT_EQ(pos, to);
}

struct RunCase {
  const char* name;
  int64_t fileStart;
  int64_t from;
  int64_t to;
  int32_t minAvailable;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunWalks : public WindowEquivalence, public testing::WithParamInterface<RunCase> {};

TEST_P(RunWalks, VisitTheSamePositionsAsGetBytes) {
  const RunCase& c = GetParam();
  {
    SCOPED_TRACE("direct");
    WalkRuns(device.get(), device.get(), c.fileStart, c.from, c.to, c.minAvailable);
  }
  {
    SCOPED_TRACE("through the cache");
    WalkRuns(device.get(), cache.get(), c.fileStart, c.from, c.to, c.minAvailable);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunWalks,
    testing::Values(RunCase{"AcrossAWindowBoundary", 0, kWindowBytes - 3000, kWindowBytes + 3000, 5},
                    RunCase{"IntoTheFailedBlock", 4000, 0, 3 * kWindowBytes, 1},
                    RunCase{"AcrossHeldBlocks", 3 * CACHE_BLOCK_SECTORS - 600, 290000, 320000, 11},
                    RunCase{"ToTheDeviceEnd", kDeviceSectors - 30, 0, 40 * 512, 7},
                    RunCase{"WholePatternAtTheEnd", kDeviceSectors - 1, 0, 512, 64}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The end-marker search as a walk of GetBytes over whole windows, one position at a time.
int32_t ReferenceEndMarker(CRawFileInfo& info, IStorageDev* device, const EndMarkerPattern& pattern) {
  WholeWindowReader reader(device, info.startSector);
  auto lower = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; };
  for (int64_t pos = 0;; ++pos) {
    if (pos >= pattern.limit) {
      info.length = pos;
      return 1;
    }
    const uint8_t* p = reader.GetBytes(pos, pattern.patternLength);
    if (p == nullptr) return 0;
    bool same = true;
    for (int32_t i = 0; i < pattern.patternLength && same; ++i) same = lower(p[i]) == lower(pattern.bytes[i]);
    if (same) {
      info.length = pos + pattern.patternLength;
      return 1;
    }
  }
}

struct MarkerCase {
  const char* name;
  int64_t fileStart;
  int64_t markerAt;  // byte of the device where "</hTmL>" is written; -1 for none
  int64_t limit;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class MarkerSearches : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerSearches, EndWhereTheWholeWindowSearchEnds) {
  const MarkerCase& c = GetParam();
  auto device = MakeDevice();
  if (c.markerAt >= 0) {
    const auto room = static_cast<int64_t>(device->Bytes().size()) - c.markerAt;
    std::memcpy(device->Bytes().data() + c.markerAt, "</hTmL>",
                static_cast<size_t>(std::min<int64_t>(7, room)));
  }
  StorageDevCache cache(device.get());
  while (!cache.IsReaderFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const EndMarkerPattern pattern = MakeEndMarkerPattern("</HTML>", 7, c.limit);
  CRawFileInfo expected;
  expected.startSector = c.fileStart;
  const int32_t expectedResult = ReferenceEndMarker(expected, device.get(), pattern);
  for (IStorageDev* source : {static_cast<IStorageDev*>(device.get()), static_cast<IStorageDev*>(&cache)}) {
    CRawFileInfo info;
    info.startSector = c.fileStart;
    EXPECT_EQ(FindEndMarker(info, source, pattern), expectedResult);
    EXPECT_EQ(info.length, expected.length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkerSearches,
    testing::Values(MarkerCase{"InFirstWindow", 0, 70000, 1048576},
                    MarkerCase{"StraddlesAWindowBoundary", 2, 2 * 512 + kWindowBytes - 3, 1048576},
                    MarkerCase{"PastTheLimit", 0, 70000, 60000},
                    MarkerCase{"EndsExactlyAtTheLimit", 0, 60000, 60007},
                    MarkerCase{"BehindTheBadSector", 0, (kBadSector + 5) * 512, 20000000},
                    MarkerCase{"NoneBeforeTheDeviceEnd", kDeviceSectors - 100, -1, 1048576},
                    MarkerCase{"InTheLastBytes", kDeviceSectors - 100, kDeviceSectors * 512 - 7, 1048576},
                    MarkerCase{"CutByTheLastBytes", kDeviceSectors - 100, kDeviceSectors * 512 - 6, 1048576}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
