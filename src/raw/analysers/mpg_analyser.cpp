#include "raw/analysers/mpg_analyser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// A program stream is a run of packs, each a pack header (start code 00 00 01 BA) followed by
// packets (start code 00 00 01 xx, xx from BB: a 16-bit length after the code counts the
// rest), closed by the end code 00 00 01 B9. The pack header is 12 bytes in MPEG-1 (the byte
// after the code starts with bits 0010) and 14 bytes plus 0 to 7 stuffing bytes in MPEG-2
// (bits 01; the stuffing count is the low three bits of byte 13).
constexpr uint8_t PACK_START = 0xBA;
constexpr uint8_t END_CODE = 0xB9;
constexpr uint8_t FIRST_PACKET_CODE = 0xBB;
constexpr uint8_t SYSTEM_HEADER_CODE = 0xBB;
constexpr int64_t MPEG1_PACK_HEADER = 12;
constexpr int64_t MPEG2_PACK_HEADER = 14;
constexpr int64_t PACKET_HEADER = 6;

bool HasStartCode(ByteSpan s) { return s[0] == 0 && s[1] == 0 && s[2] == 1; }

// The size of a pack header from its first 14 bytes, or 0 when it is neither kind.
int64_t PackHeaderSize(ByteSpan s) {
  if ((s[4] & 0xF0) == 0x20) return MPEG1_PACK_HEADER;
  if ((s[4] & 0xC0) == 0x40) return MPEG2_PACK_HEADER + (s[13] & 0x07);
  return 0;
}

// The system clock reference of a pack header (its first 14 bytes): 33 bits spread over the
// bytes after the start code between marker bits, laid out differently in MPEG-1 and MPEG-2.
uint64_t PackClock(ByteSpan s) {
  const uint64_t b4 = s[4], b5 = s[5], b6 = s[6], b7 = s[7], b8 = s[8];
  if ((b4 & 0xC0) == 0x40) {
    return ((b4 & 0x38) << 27) | ((b4 & 0x03) << 28) | (b5 << 20) | ((b6 & 0xF8) << 12) |
           ((b6 & 0x03) << 13) | (b7 << 5) | (b8 >> 3);
  }
  return (((b4 >> 1) & 0x07) << 30) | (b5 << 22) | ((b6 >> 1) << 15) | (b7 << 7) | (b8 >> 1);
}

// Whether the pack header at the start of `s`, `packSize` bytes long, opens a stream: a
// system header follows it. Where such a pack's clock also runs back against the pack
// before it, a new clip starts there, as when two recordings lie back to back without an
// end code between them.
bool HasSystemHeader(ByteSpan s, int64_t packSize) {
  const auto at = static_cast<size_t>(packSize);
  return InBounds(s.size(), at, 4) && HasStartCode(s.subspan(at)) && s[at + 3] == SYSTEM_HEADER_CODE;
}

// The position after the pack or packet at `pos` of `bytes`, or nullopt where the run of
// start codes breaks, the bytes end, or the stream's end code stands (a stream ends there;
// what follows is another).
std::optional<int64_t> NextUnit(ByteSpan bytes, int64_t pos) {
  const auto at = static_cast<size_t>(pos);
  if (!InBounds(bytes.size(), at, static_cast<size_t>(MPEG2_PACK_HEADER))) return std::nullopt;
  const ByteSpan s = bytes.subspan(at, static_cast<size_t>(MPEG2_PACK_HEADER));
  if (!HasStartCode(s) || s[3] == END_CODE) return std::nullopt;
  if (s[3] == PACK_START) {
    const int64_t size = PackHeaderSize(s);
    if (size == 0) return std::nullopt;
    return pos + size;
  }
  if (s[3] >= FIRST_PACKET_CODE) return pos + PACKET_HEADER + ReadBE16(s, 4).value_or(0);
  return std::nullopt;
}

// How far back a stream's previous pack header is looked for: a DVD pack is 2048 bytes, and
// the packs other writers make are rarely longer than a few packets.
constexpr int64_t LOOK_BACK_SECTORS = 32;

// Whether the pack at `startSector` continues a stream that began before it. DVD video and
// camcorders repeat the system header in a navigation pack about every half second, so such
// a pack looks like a file start; but a pack header shortly before it then starts a run of
// packs and packets that lands exactly on it. Two streams back to back are told apart by the
// end code between them, where the run stops.
bool ContinuesEarlierStream(IStorageDev* device, int64_t startSector) {
  const int64_t back = std::min<int64_t>(LOOK_BACK_SECTORS, startSector);
  if (back <= 0) return false;
  const int64_t target = back * SECTOR_SIZE;
  // The bytes before the start and the start's own sector, so that every unit that begins
  // before the start can be read whole.
  std::vector<uint8_t> buffer(static_cast<size_t>(target + SECTOR_SIZE));
  RangeReader reader(device, startSector - back);
  const int32_t read = reader.ReadRange(buffer.data(), 0, static_cast<int32_t>(buffer.size()));
  if (read < target + MPEG2_PACK_HEADER) return false;
  const ByteSpan bytes(buffer.data(), static_cast<size_t>(read));
  for (int64_t p = 0; p + 4 <= target; ++p) {
    const auto at = static_cast<size_t>(p);
    if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1 || bytes[at + 3] != PACK_START) continue;
    int64_t pos = p;
    uint64_t clock = 0;
    while (pos < target) {
      const std::optional<int64_t> next = NextUnit(bytes, pos);
      if (!next) break;
      if (bytes[static_cast<size_t>(pos) + 3] == PACK_START)
        clock = PackClock(bytes.subspan(static_cast<size_t>(pos)));
      pos = *next;
    }
    // The run lands on the start, and the start's clock goes on from the pack before it.
    if (pos == target && PackClock(bytes.subspan(static_cast<size_t>(target))) >= clock) return true;
  }
  return false;
}

}  // namespace

FileMPGAnalyser::FileMPGAnalyser() { typeId = 86; }

void FileMPGAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x00\x00\x01\xBA"), this);
}

int32_t FileMPGAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const int64_t pack = PackHeaderSize(s);
  // A stream's first pack carries the system header (start code 00 00 01 BB). Later packs of
  // the same stream, which DVD video aligns to sectors, do not: they are not file starts.
  if (pack == 0 || !HasStartCode(s.subspan(static_cast<size_t>(pack))) || s[pack + 3] != SYSTEM_HEADER_CODE)
    return 0;
  info.typeId = 86;
  return 1;
}

// Pack by pack and packet by packet; the stream ends after its end code, or where the run of
// start codes breaks (a stream cut without its end code keeps what was proven).
int32_t FileMPGAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  // A pack inside a stream already carved from an earlier start is not a file of its own:
  // claimed, so no other analyser takes it, but not listed.
  if (ContinuesEarlierStream(device, info.startSector)) return 0;
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  int64_t pos = 0;
  uint64_t lastClock = 0;
  while (pos < limit) {
    const std::optional<ByteSpan> code4 = WindowSpan(reader, pos, 4);
    if (!code4 || !HasStartCode(*code4)) break;
    if ((*code4)[3] == END_CODE) {
      pos += 4;
      break;
    }
    const std::optional<ByteSpan> s = WindowSpan(reader, pos, static_cast<int32_t>(MPEG2_PACK_HEADER));
    if (!s) break;
    const uint8_t code = (*s)[3];
    if (code == PACK_START) {
      const int64_t size = PackHeaderSize(*s);
      if (size == 0) break;
      const uint64_t clock = PackClock(*s);
      // A pack that opens a stream with a clock running back is the next clip's first.
      if (pos > 0 && clock < lastClock) {
        const std::optional<ByteSpan> head = WindowSpan(reader, pos, static_cast<int32_t>(size + 4));
        if (head && HasSystemHeader(*head, size)) break;
      }
      lastClock = clock;
      pos += size;
    } else if (code >= FIRST_PACKET_CODE) {
      pos += PACKET_HEADER + ReadBE16(*s, 4).value_or(0);
    } else {
      break;
    }
  }
  if (pos == 0) return 0;
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& MpegFamily() {
  static constexpr RawTypeDecl types[] = {
      {86, RawCategory::Multimedia, 22, u"MPEG video file(.mpg/.vob)", u"MPG", 0},
  };
  static constexpr int32_t served0[] = {86};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMPGAnalyser>, 86, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mpg", types, analysers};
  return family;
}

}  // namespace velmora
