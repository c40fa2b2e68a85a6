#include "raw/analysers/mpg_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"
#include "raw/byte_window_reader.h"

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
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  int64_t pos = 0;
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
