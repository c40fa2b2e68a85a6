#include "raw/analysers/flac_analyser.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// "fLaC", then metadata blocks: a header byte (bit 7: last block; low 7 bits: type, 0 =
// STREAMINFO, which comes first; 127 is invalid) and a 24-bit big-endian length. STREAMINFO
// holds the smallest and largest frame size (24-bit at 4 and 7 of its data, 0 = unknown) and
// the total number of samples (the low 36 bits of the 64-bit value at 10). Audio frames follow:
// each a header closed by a CRC-8 and a body closed by a CRC-16 over the whole frame. Nothing
// gives a frame's length, so a frame ends where the CRC-16 of its bytes checks out and the
// next frame's header (with the next frame or sample number) or the file's last sample
// follows.
constexpr int64_t MAGIC_SIZE = 4;
constexpr int64_t BLOCK_HEADER = 4;
constexpr uint8_t STREAMINFO = 0;
constexpr uint8_t INVALID_BLOCK = 127;
constexpr int64_t STREAMINFO_SIZE = 34;
constexpr int32_t MAX_METADATA_BLOCKS = 1024;
constexpr int64_t MAX_FRAME_HEADER = 16;
// With no largest frame size in STREAMINFO, a frame longer than this is not believed.
constexpr int64_t FRAME_SIZE_CAP = 16 << 20;

// Sequential reading with look-ahead over the carved file. Most FLAC files on a card are
// a few megabytes and a carved start is often a short piece: the first reads are small and
// each refill reads twice as much as the last, up to the buffer's size.
class Lookahead {
 public:
  Lookahead(IStorageDev* device, int64_t startSector) : reader_(device, startSector) {}

  // Up to `count` bytes at `pos` (fewer at the device's end, and never more than the
  // buffer's size); empty when none.
  std::span<const uint8_t> Peek(int64_t pos, int64_t count) {
    if (pos < base_ || pos + count > base_ + static_cast<int64_t>(filled_)) {
      const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(count, readSize_, BUFFER_SIZE));
      if (buffer_.size() < static_cast<size_t>(wanted)) buffer_.resize(static_cast<size_t>(wanted));
      filled_ = static_cast<size_t>(std::max(0, reader_.ReadRange(buffer_.data(), pos, wanted)));
      base_ = pos;
      readSize_ = std::min(readSize_ * 2, BUFFER_SIZE);
    }
    const int64_t at = pos - base_;
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(filled_) - at, 0, count);
    return {buffer_.data() + at, static_cast<size_t>(n)};
  }

 private:
  static constexpr int32_t FIRST_READ = 16 * 1024;
  static constexpr int32_t BUFFER_SIZE = 256 * 1024;
  RangeReader reader_;
  std::vector<uint8_t> buffer_;
  int32_t readSize_ = FIRST_READ;
  int64_t base_ = 0;
  size_t filled_ = 0;
};

uint8_t Crc8(std::span<const uint8_t> bytes) {
  uint8_t crc = 0;
  for (const uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// CRC-16 with polynomial 8005, no reflection, start 0, as FLAC frames end with.
struct Crc16Table {
  std::array<uint16_t, 256> t{};
  Crc16Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      for (int k = 0; k < 8; ++k)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
      t[i] = crc;
    }
  }
};

uint16_t Crc16Step(uint16_t crc, uint8_t b) {
  static const Crc16Table table;
  return static_cast<uint16_t>((crc << 8) ^ table.t[((crc >> 8) ^ b) & 0xFF]);
}

struct FrameHeader {
  int64_t size = 0;       // header bytes including its CRC-8
  uint64_t number = 0;    // frame number (fixed block size) or first sample (variable)
  bool variable = false;  // blocking strategy
  uint32_t blockSize = 0;
};

// The frame header in `b` (up to 16 bytes), or nullopt when it is not a valid one.
std::optional<FrameHeader> ParseFrameHeader(std::span<const uint8_t> b) {
  if (b.size() < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8) return std::nullopt;
  const uint8_t blockCode = b[2] >> 4;
  const uint8_t rateCode = b[2] & 0x0F;
  const uint8_t channels = b[3] >> 4;
  const uint8_t sampleSize = (b[3] >> 1) & 0x07;
  if (blockCode == 0 || rateCode == 15 || channels > 10 || sampleSize == 3 || (b[3] & 1) != 0)
    return std::nullopt;
  FrameHeader h;
  h.variable = (b[1] & 1) != 0;
  // The frame or sample number, UTF-8 coded (1 to 7 bytes).
  size_t pos = 4;
  int extra = 0;
  const uint8_t lead = b[pos];
  if (lead < 0x80) {
    h.number = lead;
  } else if (lead >= 0xC0 && lead < 0xFF) {
    extra = lead >= 0xFE ? 6 : lead >= 0xFC ? 5 : lead >= 0xF8 ? 4 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    h.number = lead & (0x3F >> extra);
  } else {
    return std::nullopt;
  }
  ++pos;
  for (int i = 0; i < extra; ++i, ++pos) {
    if (pos >= b.size() || (b[pos] & 0xC0) != 0x80) return std::nullopt;
    h.number = (h.number << 6) | (b[pos] & 0x3F);
  }
  const size_t blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
  const size_t rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (pos + blockBytes + rateBytes + 1 > b.size()) return std::nullopt;
  uint32_t blockValue = 0;
  for (size_t i = 0; i < blockBytes; ++i) blockValue = (blockValue << 8) | b[pos + i];
  pos += blockBytes + rateBytes;
  if (Crc8(b.first(pos)) != b[pos]) return std::nullopt;
  h.size = static_cast<int64_t>(pos + 1);
  if (blockCode == 1) {
    h.blockSize = 192;
  } else if (blockCode <= 5) {
    h.blockSize = 576u << (blockCode - 2);
  } else if (blockCode <= 7) {
    h.blockSize = blockValue + 1;
  } else {
    h.blockSize = 256u << (blockCode - 8);
  }
  return h;
}

struct StreamInfo {
  int64_t audioStart = 0;
  int64_t minFrame = 0;
  int64_t maxFrame = 0;
  uint64_t totalSamples = 0;
};

std::optional<StreamInfo> ReadMetadata(Lookahead& in, int64_t limit) {
  StreamInfo info;
  int64_t pos = MAGIC_SIZE;
  for (int32_t i = 0; i < MAX_METADATA_BLOCKS && pos < limit; ++i) {
    const auto h = in.Peek(pos, BLOCK_HEADER + STREAMINFO_SIZE);
    if (h.size() < BLOCK_HEADER) return std::nullopt;
    const uint8_t type = h[0] & 0x7F;
    const int64_t length = (h[1] << 16) | (h[2] << 8) | h[3];
    if (type == INVALID_BLOCK || (i == 0) != (type == STREAMINFO)) return std::nullopt;
    if (type == STREAMINFO) {
      if (length != STREAMINFO_SIZE || h.size() < BLOCK_HEADER + STREAMINFO_SIZE) return std::nullopt;
      const auto d = h.subspan(BLOCK_HEADER);
      info.minFrame = (d[4] << 16) | (d[5] << 8) | d[6];
      info.maxFrame = (d[7] << 16) | (d[8] << 8) | d[9];
      info.totalSamples = (uint64_t{d[13] & 0x0Fu} << 32) | (uint64_t{d[14]} << 24) |
                          (uint64_t{d[15]} << 16) | (uint64_t{d[16]} << 8) | d[17];
    }
    pos += BLOCK_HEADER + length;
    if ((h[0] & 0x80) != 0) {
      info.audioStart = pos;
      return info;
    }
  }
  return std::nullopt;
}

}  // namespace

FileFLACAnalyser::FileFLACAnalyser() { typeId = 85; }

void FileFLACAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("fLaC"), this);
}

int32_t FileFLACAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  // The first block is STREAMINFO, 34 bytes long.
  if ((sector[4] & 0x7F) != STREAMINFO || sector[5] != 0 || sector[6] != 0 || sector[7] != STREAMINFO_SIZE)
    return 0;
  info.typeId = 85;
  return 1;
}

// Frame by frame. Within a frame the CRC-16 is kept running; a position where it checks out
// ends the frame when the next frame's header follows, or when this frame holds the last of
// the samples STREAMINFO counts. A stream that breaks off ends after its last whole frame.
int32_t FileFLACAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  Lookahead in(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  const std::optional<StreamInfo> stream = ReadMetadata(in, limit);
  if (!stream) return 0;
  const int64_t frameCap = stream->maxFrame > 0 ? stream->maxFrame : FRAME_SIZE_CAP;
  int64_t frameStart = stream->audioStart;
  std::optional<FrameHeader> frame = ParseFrameHeader(in.Peek(frameStart, MAX_FRAME_HEADER));
  // A stream of metadata alone ends after it.
  if (!frame) {
    info.length = stream->totalSamples == 0 ? frameStart : 0;
    return 1;
  }
  // With the total sample count set, the walk ends at the frame that holds the last sample,
  // which proves the end however far it lies; the size limit only bounds a stream that
  // does not tell its length.
  const int64_t walkLimit = stream->totalSamples != 0 ? std::numeric_limits<int64_t>::max() / 2 : limit;
  uint64_t samples = 0;
  while (frame && frameStart < walkLimit) {
    const bool last = stream->totalSamples != 0 && samples + frame->blockSize >= stream->totalSamples;
    const uint64_t nextNumber = frame->variable ? frame->number + frame->blockSize : frame->number + 1;
    uint16_t crc = 0;
    int64_t pos = frameStart;
    int64_t firstCheck = 0;  // the first position where the CRC checked out
    std::optional<FrameHeader> next;
    // A frame may be exactly the largest size STREAMINFO states: its end, at frameStart +
    // frameCap, is still a position to check.
    const int64_t scanEnd = std::min(frameStart + frameCap + 1, walkLimit);
    bool closed = false;
    while (pos < scanEnd && !closed) {
      const auto run = in.Peek(pos, 4096);
      if (run.empty()) break;  // the device ended
      for (size_t i = 0; i < run.size() && pos < scanEnd; ++i, ++pos) {
        const uint8_t byte = run[i];
        if (crc == 0 && pos >= frameStart + frame->size + 2) {
          if (firstCheck == 0) firstCheck = pos;
          if (last && pos - frameStart >= stream->minFrame) {
            closed = true;
            break;
          }
          if (byte == 0xFF) {
            // Looking ahead refills the buffer under `run`: read on from a fresh run after it.
            next = ParseFrameHeader(in.Peek(pos, MAX_FRAME_HEADER));
            if (next && next->number == nextNumber && next->variable == frame->variable) {
              closed = true;
              break;
            }
            next.reset();
            crc = Crc16Step(crc, byte);
            ++pos;
            break;
          }
        }
        crc = Crc16Step(crc, byte);
      }
    }
    if (!closed && crc == 0 && pos >= frameStart + frame->size + 2)
      closed = last || stream->totalSamples == 0;
    if (!closed) {
      // No next frame: a stream without a sample count ends at its last frame's first good
      // CRC; otherwise the stream broke off before this frame.
      if (stream->totalSamples == 0 && firstCheck != 0) frameStart = firstCheck;
      break;
    }
    samples += frame->blockSize;
    frameStart = pos;
    frame = next;
    if (last) break;
  }
  info.length = frameStart;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& FlacFamily() {
  static constexpr RawTypeDecl types[] = {
      {85, RawCategory::Multimedia, 21, u"FLAC audio(.flac)", u"FLAC", 0},
  };
  static constexpr int32_t served0[] = {85};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileFLACAnalyser>, 85, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"flac", types, analysers};
  return family;
}

}  // namespace velmora
