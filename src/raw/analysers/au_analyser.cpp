#include "raw/analysers/au_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

// ".snd" header, all big-endian: data offset (header size, at least 24) at 4, data size at
// 8 (FFFFFFFF = unknown, as streaming writers leave it), encoding (12), sample rate (16),
// channels (20). Nothing marks the end of the data, so the header is all there is to check.
constexpr size_t DATA_OFFSET = 4, DATA_SIZE = 8, ENCODING = 12, SAMPLE_RATE = 16, CHANNELS = 20;
constexpr uint32_t MIN_HEADER = 24;
// Writers put a short annotation after the 24 bytes; a header of more than a few KiB is noise.
constexpr uint32_t MAX_HEADER = 65536;
constexpr uint32_t MAX_ENCODING = 27;
constexpr uint32_t MAX_SAMPLE_RATE = 768000;
constexpr uint32_t MAX_CHANNELS = 64;

// Bytes per sample of the linear encodings (2 to 7: 8, 16, 24, 32-bit integers, 32 and
// 64-bit floats) and mu-law/A-law (1 and 27); 0 for the compressed ones.
uint32_t SampleBytes(uint32_t encoding) {
  switch (encoding) {
    case 1:
    case 2:
    case 27:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 5:
    case 6:
      return 4;
    case 7:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

void FileAUAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(".snd"), this);
}

int32_t FileAUAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint32_t headerSize = ReadBE32(s, DATA_OFFSET).value_or(0);
  const uint32_t dataSize = ReadBE32(s, DATA_SIZE).value_or(0xFFFFFFFF);
  const uint32_t encoding = ReadBE32(s, ENCODING).value_or(0);
  const uint32_t rate = ReadBE32(s, SAMPLE_RATE).value_or(0);
  const uint32_t channels = ReadBE32(s, CHANNELS).value_or(0);
  info.length = 0;
  if (headerSize < MIN_HEADER || headerSize > MAX_HEADER || dataSize == 0xFFFFFFFF) return 0;
  if (encoding == 0 || encoding > MAX_ENCODING || rate == 0 || rate > MAX_SAMPLE_RATE || channels == 0 ||
      channels > MAX_CHANNELS) {
    return 0;
  }
  // Linear and companded data hold whole sample frames.
  const uint32_t frame = SampleBytes(encoding) * channels;
  if (frame != 0 && dataSize % frame != 0) return 0;
  info.typeId = 6;
  return 1;
}

// The header's sizes, taken only when the file fits on the device and inside the size limit.
int32_t FileAUAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  uint8_t header[SECTOR_SIZE];
  if (device == nullptr || !device->ReadSectors(header, info.startSector, 1)) return 0;
  const ByteSpan s(header, sizeof header);
  const int64_t length =
      static_cast<int64_t>(ReadBE32(s, DATA_OFFSET).value_or(0)) + ReadBE32(s, DATA_SIZE).value_or(0);
  if (length > RawMaxFileSize() || length > BytesToDeviceEnd(device, info.startSector)) return 0;
  info.length = length;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& AuFamily() {
  static constexpr RawTypeDecl types[] = {
      {6, RawCategory::Multimedia, 3, u"AU file(.au)", u"AU", 112},
  };
  static constexpr int32_t served0[] = {6};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAUAnalyser>, -1, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"au", types, analysers};
  return family;
}

}  // namespace velmora
