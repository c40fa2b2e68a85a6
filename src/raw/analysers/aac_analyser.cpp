#include "raw/analysers/aac_analyser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// An ADTS frame starts with a 7-byte header (9 with its CRC): the 12-bit sync FFF, the MPEG
// version bit, layer 00, "protection absent", the profile, a sampling-rate index below 13,
// a private bit, the channel configuration, four copy bits, the 13-bit frame length that
// counts the header, the buffer fullness and the number of raw blocks less one. Nothing
// closes the stream: it ends where the next frame's header is not there.
constexpr int64_t HEADER = 7;
constexpr int64_t CRC_HEADER = 9;
// A stream of fewer frames is not believed: a frame header is only 28 bits of pattern.
constexpr int32_t MIN_FRAMES = 8;
// ADTS frames are at most 8191 bytes; the previous frame of a start lies within this.
constexpr int64_t LOOK_BACK_SECTORS = 17;

struct AdtsHeader {
  int64_t length = 0;
  uint8_t rate = 0;
  uint8_t channels = 0;
  uint8_t profile = 0;
};

std::optional<AdtsHeader> ParseHeader(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return std::nullopt;
  AdtsHeader h;
  h.profile = static_cast<uint8_t>(p[2] >> 6);
  h.rate = static_cast<uint8_t>((p[2] >> 2) & 0x0F);
  h.channels = static_cast<uint8_t>(((p[2] & 0x01) << 2) | (p[3] >> 6));
  h.length = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
  const bool crc = (p[1] & 0x01) == 0;
  if (h.rate >= 13 || h.profile == 3 || h.length < (crc ? CRC_HEADER : HEADER)) return std::nullopt;
  return h;
}

bool SameStream(const AdtsHeader& a, const AdtsHeader& b) {
  return a.rate == b.rate && a.channels == b.channels && a.profile == b.profile;
}

// Whether the frame at `startSector` continues a stream that began before it: a chain of
// frames of the same stream from shortly before lands exactly on it.
bool ContinuesEarlierStream(IStorageDev* device, int64_t startSector, const AdtsHeader& first) {
  const int64_t back = std::min<int64_t>(LOOK_BACK_SECTORS, startSector);
  if (back <= 0) return false;
  const int64_t target = back * SECTOR_SIZE;
  std::vector<uint8_t> buffer(static_cast<size_t>(target + HEADER));
  RangeReader reader(device, startSector - back);
  if (reader.ReadRange(buffer.data(), 0, static_cast<int32_t>(buffer.size())) < target + HEADER) return false;
  for (int64_t p = 0; p + HEADER <= target; ++p) {
    auto h = ParseHeader(buffer.data() + p);
    if (!h || !SameStream(*h, first)) continue;
    int64_t pos = p;
    while (pos < target) {
      const auto next = pos + HEADER <= target ? ParseHeader(buffer.data() + pos) : std::nullopt;
      if (!next || !SameStream(*next, first)) break;
      pos += next->length;
    }
    if (pos == target) return true;
  }
  return false;
}

}  // namespace

FileAACAnalyser::FileAACAnalyser() { typeId = RAW_TYPE_AAC; }

void FileAACAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  // MPEG-4 and MPEG-2 streams, without and with the header CRC.
  AddSignature(table, SignatureBytes("\xFF\xF1"), this);
  AddSignature(table, SignatureBytes("\xFF\xF9"), this);
  AddSignature(table, SignatureBytes("\xFF\xF0"), this);
  AddSignature(table, SignatureBytes("\xFF\xF8"), this);
}

int32_t FileAACAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const auto first = ParseHeader(sector);
  if (!first) return 0;
  // The frames that lie in this sector must chain.
  int64_t pos = first->length;
  while (pos + HEADER <= SECTOR_SIZE) {
    const auto next = ParseHeader(sector + pos);
    if (!next || !SameStream(*next, *first)) return 0;
    pos += next->length;
  }
  info.typeId = RAW_TYPE_AAC;
  return 1;
}

// Frame by frame while the headers chain with the same rate, channels and profile. An ID3v1
// tag after the last frame belongs to the file.
int32_t FileAACAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* head = reader.GetBytes(0, HEADER);
  if (head == nullptr) return 0;
  const auto first = ParseHeader(head);
  if (!first) return 0;
  if (ContinuesEarlierStream(device, info.startSector, *first)) return 0;
  const int64_t limit = RawMaxFileSize();
  int64_t pos = 0;
  int32_t frames = 0;
  while (pos < limit) {
    const uint8_t* p = reader.GetBytes(pos, HEADER);
    if (p == nullptr) break;
    const auto h = ParseHeader(p);
    if (!h || !SameStream(*h, *first)) break;
    // The frame must be whole on the device.
    if (reader.GetBytes(pos + h->length - 1, 1) == nullptr) break;
    pos += h->length;
    ++frames;
  }
  if (frames < MIN_FRAMES) return 0;
  const uint8_t* tag = reader.GetBytes(pos, 128);
  if (tag != nullptr && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G') pos += 128;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& AacFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_AAC, RawCategory::Multimedia, 27, u"AAC audio(.aac)", u"AAC", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_AAC};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAACAnalyser>, RAW_TYPE_AAC, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"aac", types, analysers};
  return family;
}

}  // namespace velmora
