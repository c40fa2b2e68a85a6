// Stream ends measured by the one-call inflater must be those zlib's streaming inflate
// measures: same status, same end, same inflated size. Real gzip members, a compressed Flash
// body and ZIP members closed by data descriptors (tests/data/corpus), whole, with single
// bytes changed all over them (header, deflate data, check values, the descriptor's CRC), cut
// short by the input limit, held to small output budgets, and placed so that the stream
// crosses the reader's first window.
#include "raw/analysers/inflate_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carve_harness.h"
#include "raw/readers/byte_window_reader.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

struct Stream {
  const char* file;
  int64_t at;  // where the stream starts in the file
  DeflateWrapping wrapping;
};

// compressed.swf: "CWS", version, uncompressed length, then a zlib stream. The ZIP members
// (first of streamed.zip, word/document.xml of letter.docx, the slide master of slides.pptx)
// start after their local headers; each is followed by a signed data descriptor.
constexpr Stream kStreams[] = {
    {"streamed.zip", 67, DeflateWrapping::Raw},   {"letter.docx", 1261, DeflateWrapping::Raw},
    {"slides.pptx", 1747, DeflateWrapping::Raw},  {"named.txt.gz", 0, DeflateWrapping::Gzip},
    {"notes.txt.gz", 0, DeflateWrapping::Gzip},   {"two_members.gz", 0, DeflateWrapping::Gzip},
    {"slides.ppt.gz", 0, DeflateWrapping::Gzip},  {"compound_extended_fat.cfb.gz", 0, DeflateWrapping::Gzip},
    {"compressed.swf", 8, DeflateWrapping::Zlib},
};

constexpr int64_t kNoLimit = int64_t{1} << 40;
constexpr uint64_t kNoBudget = uint64_t{1} << 40;

std::string Describe(const InflateResult& r) {
  return "status " + std::to_string(static_cast<int>(r.status)) + " end " + std::to_string(r.end) +
         " inflated " + std::to_string(r.inflated);
}

// Both measures over `bytes` placed at sector `startSector` of a device followed by seeded
// noise, from the stream's start.
void ExpectSameEnd(const std::vector<uint8_t>& bytes, int64_t streamAt, DeflateWrapping wrapping,
                   int64_t limit, uint64_t budget, int64_t startSector = 0) {
  std::vector<uint8_t> image(static_cast<size_t>(startSector * SECTOR_SIZE), 0);
  image.insert(image.end(), bytes.begin(), bytes.end());
  uint32_t noise = 12345;
  for (int i = 0; i < 4096; ++i) {
    noise = noise * 1103515245 + 12345;
    image.push_back(static_cast<uint8_t>(noise >> 16));
  }
  MemoryDev device(image);
  ByteWindowReader fast(&device, startSector);
  ByteWindowReader reference(&device, startSector);
  // A raw stream's CRC-32 as a ZIP data descriptor stores it: after the descriptor's
  // signature, when it has one.
  const int64_t base = startSector * SECTOR_SIZE;
  const StoredCrc descriptorCrc = [&image, base](int64_t end) -> std::optional<uint32_t> {
    auto at = [&image](int64_t pos) -> std::optional<uint32_t> {
      if (pos < 0 || pos + 4 > static_cast<int64_t>(image.size())) return std::nullopt;
      const auto* b = image.data() + pos;
      return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    };
    const std::optional<uint32_t> first = at(base + end);
    return first == 0x08074B50u ? at(base + end + 4) : first;
  };
  const InflateResult got = InflateToEnd(fast, streamAt, wrapping, limit, budget, descriptorCrc);
  const InflateResult want = InflateToEndStreaming(reference, streamAt, wrapping, limit, budget);
  EXPECT_EQ(Describe(got), Describe(want));
}

TEST(InflateEnd, WholeStreamsEndWhereZlibEndsThem) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.file);
    const std::vector<uint8_t> file = ReadCorpusFile(s.file);
    ExpectSameEnd(file, s.at, s.wrapping, kNoLimit, kNoBudget);
    // A stream that starts near the end of the reader's first window does not lie whole in it.
    ExpectSameEnd(file, s.at, s.wrapping, kNoLimit, kNoBudget, ByteWindowReader::WINDOW_SECTORS - 2);
  }
}

TEST(InflateEnd, ChangedBytesGiveZlibsAnswer) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.file);
    const std::vector<uint8_t> file = ReadCorpusFile(s.file);
    // The 7.5 MB compound file takes zlib 20 ms a pass (more under the sanitizers): it is
    // measured whole and cut, not changed byte by byte.
    if (file.size() > 20000) continue;
    // Every byte of the small streams; about 150 spread over the larger one, with the header
    // and the trailer always among them.
    const size_t step = std::max<size_t>(1, file.size() / 150);
    std::vector<size_t> positions;
    for (size_t i = 0; i < file.size(); i += step) positions.push_back(i);
    for (size_t i = 0; i < 24 && i < file.size(); ++i) positions.push_back(i);
    for (size_t i = file.size() > 12 ? file.size() - 12 : 0; i < file.size(); ++i) positions.push_back(i);
    for (size_t at : positions) {
      for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
        std::vector<uint8_t> changed = file;
        changed[at] ^= flip;
        SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
        ExpectSameEnd(changed, s.at, s.wrapping, kNoLimit, kNoBudget);
      }
    }
  }
}

TEST(InflateEnd, InputLimitsAndOutputBudgetsGiveZlibsAnswer) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.file);
    const std::vector<uint8_t> file = ReadCorpusFile(s.file);
    const auto size = static_cast<int64_t>(file.size());
    for (int64_t limit : {s.at + 1, s.at + 10, size / 2, size - 1, size, size + 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      ExpectSameEnd(file, s.at, s.wrapping, limit, kNoBudget);
    }
    for (uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{919}, uint64_t{920}, uint64_t{65536},
                            uint64_t{459263}, uint64_t{459264}, uint64_t{1} << 24, (uint64_t{1} << 24) + 1}) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      ExpectSameEnd(file, s.at, s.wrapping, kNoLimit, budget);
    }
  }
}

// A ZIP member goes to the one-call inflater only with the CRC-32 its descriptor stores, and
// that answer stands only when the CRC matches: whatever the CRC says, the end is zlib's, and
// the right CRC is asked for once, at that end.
TEST(InflateEnd, ZipMemberAnswerStandsOnItsCrc) {
  for (const Stream& s : kStreams) {
    if (s.wrapping != DeflateWrapping::Raw) continue;
    SCOPED_TRACE(s.file);
    const std::vector<uint8_t> file = ReadCorpusFile(s.file);
    MemoryDev device(file);
    ByteWindowReader reference(&device, 0);
    const InflateResult want = InflateToEndStreaming(reference, s.at, s.wrapping, kNoLimit, kNoBudget);
    ASSERT_EQ(want.status, InflateStatus::Ended);
    ASSERT_EQ(file[static_cast<size_t>(want.end)], 'P');  // the descriptor's signature
    uint32_t stored = 0;
    for (int i = 3; i >= 0; --i) stored = stored << 8 | file[static_cast<size_t>(want.end) + 4 + i];
    struct Case {
      const char* name;
      std::optional<uint32_t> crc;
    };
    for (const Case& c : {Case{"right", stored}, Case{"wrong", stored ^ 1}, Case{"none", std::nullopt}}) {
      SCOPED_TRACE(c.name);
      std::vector<int64_t> asked;
      const StoredCrc crcAt = [&](int64_t end) {
        asked.push_back(end);
        return c.crc;
      };
      ByteWindowReader fast(&device, 0);
      EXPECT_EQ(Describe(InflateToEnd(fast, s.at, s.wrapping, kNoLimit, kNoBudget, crcAt)), Describe(want));
      EXPECT_EQ(asked, std::vector<int64_t>{want.end});
    }
  }
}

// A gzip header may carry a CRC-16 of itself (FLG bit 1). zlib checks it; a member whose
// header CRC is wrong is no member.
TEST(InflateEnd, GzipHeaderCrcIsChecked) {
  const std::vector<uint8_t> plain = ReadCorpusFile("notes.txt.gz");
  ASSERT_GE(plain.size(), 10U);
  ASSERT_EQ(plain[3] & 0x1E, 0);  // no extra field, name, comment or header CRC yet
  for (bool rightCrc : {true, false}) {
    SCOPED_TRACE(rightCrc ? "right header CRC" : "wrong header CRC");
    std::vector<uint8_t> withCrc(plain.begin(), plain.begin() + 10);
    withCrc[3] |= 0x02;
    uint32_t crc = 0xFFFFFFFF;  // CRC-32 of the header so far; its low 16 bits are the CRC-16
    for (uint8_t b : withCrc) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    crc = ~crc ^ (rightCrc ? 0 : 1);
    withCrc.push_back(static_cast<uint8_t>(crc));
    withCrc.push_back(static_cast<uint8_t>(crc >> 8));
    withCrc.insert(withCrc.end(), plain.begin() + 10, plain.end());
    std::vector<uint8_t> image = withCrc;
    image.resize(SECTOR_SIZE * 2, 0);
    MemoryDev device(image);
    ByteWindowReader reader(&device, 0);
    const InflateResult got = InflateToEnd(reader, 0, DeflateWrapping::Gzip, kNoLimit, kNoBudget);
    EXPECT_EQ(got.status, rightCrc ? InflateStatus::Ended : InflateStatus::Invalid);
    if (rightCrc) {
      EXPECT_EQ(got.end, static_cast<int64_t>(withCrc.size()));
    }
    ExpectSameEnd(withCrc, 0, DeflateWrapping::Gzip, kNoLimit, kNoBudget);
  }
}

}  // namespace
}  // namespace velmora::test
