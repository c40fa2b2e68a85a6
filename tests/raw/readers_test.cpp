// The window reader, the range reader and the end-marker search, on memory devices whose
// every sector carries its own number, so a byte read shows where it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "raw/carve_harness.h"
#include "raw/readers/byte_window_reader.h"
#include "raw/readers/end_marker.h"
#include "raw/readers/range_reader.h"
#include "scan/scan_options.h"

namespace velmora::test {
namespace {

// Byte i of the device is (i / 512 + i) mod 251: differs from sector to sector and within one.
uint8_t PatternByte(int64_t i, uint8_t salt = 0) { return static_cast<uint8_t>((i / 512 + i + salt) % 251); }

// Two devices built with different salts, such as 0 and 100, differ at the same position
// throughout, because the modulus 251 is larger than the gap between the salts. A byte taken from
// the wrong device therefore shows up.
std::vector<uint8_t> Pattern(int64_t sectors, uint8_t salt = 0) {
  std::vector<uint8_t> bytes(static_cast<size_t>(sectors * SECTOR_SIZE));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(static_cast<int64_t>(i), salt);
  return bytes;
}

// The file start counts sectors, the offset counts bytes from that start, and served tells whether
// a pointer or null is expected.
struct WindowCase {
  const char* name;
  int64_t deviceSectors;
  int64_t fileStart;
  int64_t offset;
  int32_t minAvailable;
  bool served;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WindowCase. A failing case then prints its name instead of the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowReads : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowReads, ServesDeviceBytesOrNothing) {
  const WindowCase& c = GetParam();
  BoundsCheckingDev device(Pattern(c.deviceSectors));
  ByteWindowReader reader(&device, c.fileStart);
  const uint8_t* p = reader.GetBytes(c.offset, c.minAvailable);
  if (!c.served) {
    EXPECT_EQ(p, nullptr);
    return;
  }
  ASSERT_NE(p, nullptr);
  // The pattern is indexed by device byte, so the file start has to be added. For SecondWindow
  // that is 5 * 512 + 524365 = 526925.
  const int64_t at = c.fileStart * SECTOR_SIZE + c.offset;
  for (int32_t i = 0; i < std::max(c.minAvailable, 1); ++i) ASSERT_EQ(p[i], PatternByte(at + i)) << i;
}

// A window is 1024 sectors (524288 bytes) and the buffer holds one sector more, so 512 bytes from
// offset 524287 end at 524799, still inside its 524800. On 1030 sectors the second window has only
// 6 sectors, 3072 bytes: 4 bytes fit from 3068, while from 3069 only 3 are left and the answer is
// null.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowReads,
    testing::Values(WindowCase{"FirstByte", 3000, 0, 0, 1, true},
                    WindowCase{"LastByteOfFirstWindow", 3000, 0, 524287, 1, true},
                    WindowCase{"ReadSpillsIntoExtraSector", 3000, 0, 524287, 512, true},
                    WindowCase{"SecondWindow", 3000, 5, 524288 + 77, 16, true},
                    WindowCase{"ShortLastWindowInside", 1030, 0, 524288 + 6 * 512 - 4, 4, true},
                    WindowCase{"ShortLastWindowPastEnd", 1030, 0, 524288 + 6 * 512 - 3, 4, false},
                    WindowCase{"PastDeviceEnd", 10, 0, 10 * 512, 1, false},
                    WindowCase{"WindowStartsPastEnd", 1030, 10, 524288 * 2, 1, false},
                    WindowCase{"FileStartsPastEnd", 10, 20, 0, 1, false},
                    WindowCase{"NegativeOffset", 10, 0, -1, 1, false},
                    WindowCase{"HugeOffset", 10, 0, INT64_MAX, 1, false}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Two readers on one thread share the buffer: a reader whose window was replaced by another
// reader's must load its own again instead of serving the other file's bytes.
TEST(WindowReader, InterleavedReadersKeepTheirOwnBytes) {
  BoundsCheckingDev first(Pattern(40, 0));
  BoundsCheckingDev second(Pattern(40, 100));
  ByteWindowReader a(&first, 0);
  ByteWindowReader b(&second, 0);
  ASSERT_NE(a.GetBytes(10, 1), nullptr);
  ASSERT_NE(b.GetBytes(10, 1), nullptr);
  // Both readers want window 0, so the window number alone can't tell whose bytes are in the
  // buffer. Bytes left by b would give 111 here, where a's device holds 11.
  const uint8_t* p = a.GetBytes(11, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, PatternByte(11, 0));
}

// After a short window near the device's end, the rest of the buffer holds no bytes of the
// window read before it.
TEST(WindowReader, ShortWindowNeverShowsAnEarlierWindow) {
  BoundsCheckingDev device(Pattern(1030));
  ByteWindowReader reader(&device, 0);
  // Fills the buffer with a full window first; its byte 3082 is 76, which is what would show
  // through below if the tail were not cleared.
  ASSERT_NE(reader.GetBytes(524287, 1), nullptr);
  const uint8_t* p = reader.GetBytes(524288, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[6 * 512 + 10], 0);  // past the device's last sector
}

TEST(WindowReader, BadSectorInWindowRefusesIt) {
  // Sector 1500 is the bad one. Window 0 reads sectors 0 to 1024 and misses it, while window 1
  // starts at sector 1024 and covers it, so even offset 524298, in the readable sector 1024, is
  // refused.
  FaultyDev device(2100, 1500, 1);
  ByteWindowReader reader(&device, 0);
  EXPECT_NE(reader.GetBytes(0, 1), nullptr);
  EXPECT_EQ(reader.GetBytes(524288 + 10, 1), nullptr);
  ByteWindowReader again(&device, 0);
  EXPECT_NE(again.GetBytes(100, 1), nullptr) << "a failed window must not stay marked as loaded";
}

// Scans on two threads each see their own device's bytes.
TEST(WindowReader, ThreadsDoNotShareWindows) {
  BoundsCheckingDev first(Pattern(3000, 0));
  BoundsCheckingDev second(Pattern(3000, 50));
  // Each thread writes only its own counter, and the counters are read after both joins, so they
  // need no lock.
  int mismatches[2] = {0, 0};
  auto walk = [](IStorageDev* device, uint8_t salt, int* mismatchCount) {
    ByteWindowReader reader(device, 0);
    // The step of 997 is no multiple of the sector size, so the walk lands at shifting places
    // within sectors while it passes through all three windows of the device.
    for (int64_t pos = 0; pos < 3000 * 512; pos += 997) {
      const uint8_t* p = reader.GetBytes(pos, 1);
      if (p == nullptr || *p != PatternByte(pos, salt)) ++*mismatchCount;
    }
  };
  std::thread t1(walk, &first, 0, &mismatches[0]);
  std::thread t2(walk, &second, 50, &mismatches[1]);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

struct RangeCase {
  const char* name;
  int64_t fileStart;
  int64_t offset;
  int32_t count;
  int32_t copied;
};

class RangeReads : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeReads, CopiesWhatTheDeviceHolds) {
  const RangeCase& c = GetParam();
  BoundsCheckingDev device(Pattern(20));
  RangeReader reader(&device, c.fileStart);
  // The 0xEE filler behind the requested count reveals a write past it. The minimum of one byte
  // keeps the buffer usable for ZeroCount, where the guard byte is the first one.
  std::vector<uint8_t> out(static_cast<size_t>(std::max(c.count, 1)) + 16, 0xEE);
  ASSERT_EQ(reader.ReadRange(out.data(), c.offset, c.count), c.copied);
  const int64_t at = c.fileStart * SECTOR_SIZE + c.offset;
  for (int32_t i = 0; i < c.copied; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], PatternByte(at + i)) << i;
  EXPECT_EQ(out[static_cast<size_t>(std::max(c.count, 0))], 0xEE) << "wrote past the destination";
}

// The device ends at byte 20 * 512 = 10240. CutAtDeviceEnd starts at 18 * 512 + 1000 = 10216, so
// 24 of its 200 bytes exist; StartsPastDeviceEnd begins exactly at 10240 and gets none.
// AcrossSectors takes 12 bytes from its first sector, three whole sectors and 500 bytes of a
// fifth.
INSTANTIATE_TEST_SUITE_P(Table, RangeReads,
                         testing::Values(RangeCase{"InsideOneSector", 2, 5, 100, 100},
                                         RangeCase{"AcrossSectors", 2, 500, 2048, 2048},
                                         RangeCase{"CutAtDeviceEnd", 18, 1000, 200, 24},
                                         RangeCase{"StartsPastDeviceEnd", 18, 1024, 10, 0},
                                         RangeCase{"FileStartsPastEnd", 25, 0, 10, 0},
                                         RangeCase{"NegativeOffset", 2, -5, 10, 0},
                                         RangeCase{"ZeroCount", 2, 0, 0, 0}),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique within the table.
                           return std::string(info.param.name);
                         });

struct MarkerCase {
  const char* name;
  std::string content;  // placed at sector 1; filler ('x') elsewhere
  int64_t deviceSectors;
  int64_t patternLimit;
  int32_t result;
  int64_t length;
};

class EndMarkers : public testing::TestWithParam<MarkerCase> {};

TEST_P(EndMarkers, EndsAfterTheMarkerOrAtTheLimit) {
  const MarkerCase& c = GetParam();
  std::vector<uint8_t> image(static_cast<size_t>(c.deviceSectors * SECTOR_SIZE), 'x');
  // The content must fit in the sectors after the first. MarkerRunsPastDeviceEnd fills them
  // exactly: 1020 + 4 = 1024 bytes in two sectors.
  std::memcpy(image.data() + SECTOR_SIZE, c.content.data(), c.content.size());
  BoundsCheckingDev device(image);
  CRawFileInfo info;
  info.startSector = 1;
  EXPECT_EQ(FindEndMarker(info, &device, MakeEndMarkerPattern("</HTML>", 7, c.patternLimit)), c.result);
  EXPECT_EQ(info.length, c.length);
}

// Lengths count from sector 1 and include the marker: 508 + 7 = 515 when "</HT" ends one sector
// and "ML>" begins the next. Reaching the limit still gives result 1 with the limit as length, but
// a device that ends first gives 0 and leaves the length at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, EndMarkers,
    testing::Values(MarkerCase{"UpperCase", "<HTML>a</HTML>", 4, 1000, 1, 14},
                    MarkerCase{"IgnoresCase", "<html>a</hTmL>", 4, 1000, 1, 14},
                    MarkerCase{"MarkerAcrossSectors", std::string(508, 'a') + "</HTML>", 4, 1000, 1, 515},
                    MarkerCase{"CutAtLimit", "<html>no end", 4, 700, 1, 700},
                    MarkerCase{"DeviceEndsFirst", "<html>no end", 4, 100000, 0, 0},
                    MarkerCase{"MarkerRunsPastDeviceEnd", std::string(1020, 'a') + "</HT", 3, 100000, 0, 0}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(EndMarkerSizeLimit, ZeroLimitTakesTheDefaultSizeLimit) {
  // Three sectors, 1536 bytes, follow the start and hold no marker. A limit of 1234 is reached
  // inside them, whereas a 0 taken literally would stop the search at once with result 1.
  std::vector<uint8_t> image(4 * SECTOR_SIZE, 'x');
  BoundsCheckingDev device(image);
  CRawFileInfo info;
  info.startSector = 1;
  // The default limit lies far past this device's end: the device ends first.
  EXPECT_EQ(FindEndMarker(info, &device, MakeEndMarkerPattern("</HTML>", 7, 0)), 0);
  // An analyser passes its scan's limit instead of 0.
  EXPECT_EQ(FindEndMarker(info, &device, MakeEndMarkerPattern("</HTML>", 7, 1234)), 1);
  EXPECT_EQ(info.length, 1234);
}

}  // namespace
}  // namespace velmora::test
