#include "raw/analysers/mp3_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// ID3v2 header: "ID3", major and revision version, flags, and the tag size as a synchsafe
// number (7 bits per byte) at 6..9, not counting the 10-byte header.
constexpr int64_t ID3_HEADER = 10;
constexpr int64_t MAX_PADDING = 512;
constexpr int64_t ID3V1_SIZE = 128;
constexpr uint8_t ID3V24_FOOTER_FLAG = 0x10;

// MPEG audio frame header, 32 bits big-endian: 11 sync bits, version (bits 19-20: 11 MPEG-1,
// 10 MPEG-2, 00 MPEG-2.5), layer (17-18: 11 I, 10 II, 01 III), protection, bitrate index
// (12-15), sampling index (10-11), padding (9), then mode bits.
uint32_t Version(uint32_t h) { return (h >> 19) & 3; }
uint32_t Layer(uint32_t h) { return (h >> 17) & 3; }
uint32_t BitrateIndex(uint32_t h) { return (h >> 12) & 15; }
uint32_t SamplingIndex(uint32_t h) { return (h >> 10) & 3; }

bool IsFrameHeader(uint32_t h) {
  return h >= 0xFFE00000u && Version(h) != 1 && Layer(h) != 0 && BitrateIndex(h) != 0 &&
         BitrateIndex(h) != 15 && SamplingIndex(h) != 3;
}

// Bitrates in kbit/s by index 1..14 and column: MPEG-1 layer I, II, III, then MPEG-2/2.5
// layer I, and layers II and III (which share theirs).
constexpr uint16_t BITRATES[14][5] = {
    {32, 32, 32, 32, 8},       {64, 48, 40, 48, 16},      {96, 56, 48, 56, 24},
    {128, 64, 56, 64, 32},     {160, 80, 64, 80, 40},     {192, 96, 80, 96, 48},
    {224, 112, 96, 112, 56},   {256, 128, 112, 128, 64},  {288, 160, 128, 144, 80},
    {320, 192, 160, 160, 96},  {352, 224, 192, 176, 112}, {384, 256, 224, 192, 128},
    {416, 320, 256, 224, 144}, {448, 384, 320, 256, 160},
};

// Sampling rates by index and version (MPEG-1, MPEG-2, MPEG-2.5).
constexpr uint32_t SAMPLING_RATES[3][3] = {
    {44100, 22050, 11025}, {48000, 24000, 12000}, {32000, 16000, 8000}};

// The length of a valid frame in bytes, including its header. A layer I frame holds 384
// samples in 4-byte slots; layer II frames 1152 samples, and layer III frames 1152 (MPEG-1)
// or 576 (MPEG-2 and 2.5), in bytes. The padding bit adds one slot.
int64_t FrameLength(uint32_t h) {
  const uint32_t version = Version(h) == 3 ? 0 : (Version(h) == 2 ? 1 : 2);
  const uint32_t layer = 4 - Layer(h);  // 1, 2 or 3
  const uint32_t column = version == 0 ? layer - 1 : (layer == 1 ? 3 : 4);
  const int64_t bitrate = BITRATES[BitrateIndex(h) - 1][column] * int64_t{1000};
  const int64_t rate = SAMPLING_RATES[SamplingIndex(h)][version];
  const int64_t padding = (h >> 9) & 1;
  if (layer == 1) return (12 * bitrate / rate + padding) * 4;
  if (layer == 3 && version != 0) return 72 * bitrate / rate + padding;
  return 144 * bitrate / rate + padding;
}

std::optional<uint32_t> HeaderAt(ByteWindowReader& reader, int64_t pos) {
  const uint8_t* p = reader.GetBytes(pos, 4);
  if (p == nullptr) return std::nullopt;
  return ReadBE32(ByteSpan(p, 4), 0);
}

// The tag size, or nullopt when a size byte has its top bit set.
std::optional<int64_t> SynchsafeSize(ByteSpan header) {
  int64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if ((header[i] & 0x80) != 0) return std::nullopt;
    size = (size << 7) | header[i];
  }
  return size;
}

// The frame walk from pos; returns where it stopped, or nullopt to give up. A header that
// is not valid is tried once more one byte further (a stray byte between frames). Frames
// that end exactly where the device ends are a complete file, not an unreadable one.
std::optional<int64_t> WalkFrames(ByteWindowReader& reader, int64_t pos, int64_t limit) {
  auto h = HeaderAt(reader, pos);
  if (!h) return std::nullopt;
  while (IsFrameHeader(*h)) {
    pos += FrameLength(*h);
    if (pos > limit) break;
    h = HeaderAt(reader, pos);
    if (!h) return EndsInsideDevice(reader, pos) ? std::optional<int64_t>(pos) : std::nullopt;
    if (IsFrameHeader(*h)) continue;
    const auto shifted = HeaderAt(reader, pos + 1);
    if (!shifted) break;
    if (!IsFrameHeader(*shifted)) break;
    pos += 1;
    h = shifted;
  }
  return pos;
}

}  // namespace

FileMP3Analyser::FileMP3Analyser() { typeId = 40; }

void FileMP3Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ID3"), this);
}

int32_t FileMP3Analyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 40;
  return 1;
}

// After an ID3v2 tag (versions 2.2 to 2.4; a 2.4 tag may carry a 10-byte footer, flag bit 4)
// the audio frames follow, and an ID3v1 tag ("TAG", 128 bytes) may end the file up to two
// bytes after the last frame.
int32_t FileMP3Analyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* h = reader.GetBytes(0, ID3_HEADER);
  if (h == nullptr) return 0;
  const ByteSpan header(h, ID3_HEADER);
  const uint8_t major = header[3];
  if (!HasBytesAt(header, 0, "ID3") || major < 2 || major > 4 || header[4] == 0xFF) return 0;
  const auto tagSize = SynchsafeSize(header);
  if (!tagSize) return 0;
  const bool footer = major == 4 && (header[5] & ID3V24_FOOTER_FLAG) != 0;
  int64_t pos = *tagSize + ID3_HEADER + (footer ? ID3_HEADER : 0);
  for (int64_t skipped = 0; skipped < MAX_PADDING; ++skipped, ++pos) {
    const uint8_t* b = reader.GetBytes(pos, 1);
    if (b == nullptr) return 0;
    if (*b != 0) break;
  }
  const auto end = WalkFrames(reader, pos, RawMaxFileSize());
  if (!end) return 0;
  pos = *end;
  info.length = pos;
  for (int64_t late = 0; late < 3; ++late) {
    const uint8_t* tag = reader.GetBytes(pos + late, 3);
    if (tag != nullptr && HasBytesAt(ByteSpan(tag, 3), 0, "TAG")) {
      info.length = pos + late + ID3V1_SIZE;
      break;
    }
  }
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& Mp3Family() {
  static constexpr RawTypeDecl types[] = {
      {40, RawCategory::Multimedia, 7, u"MP3 Music file(.mp3)", u"MP3", 116},
  };
  static constexpr int32_t served0[] = {40};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMP3Analyser>, 40, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mp3", types, analysers};
  return family;
}

}  // namespace velmora
