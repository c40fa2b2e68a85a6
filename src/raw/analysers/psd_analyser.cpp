#include "raw/analysers/psd_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// File header (26 bytes, big-endian): "8BPS", version 1 at 4, six reserved zero bytes,
// channels at 12, height at 14, width at 18, depth at 22, colour mode at 24. Then three
// sections each led by its BE32 length (colour mode data at 26, image resources, layer and
// mask information), and the merged image: BE16 compression, then the data. Compression 1
// (PackBits) stores one BE16 byte count per row of every channel before the rows.
constexpr int64_t HEADER_SIZE = 26;
constexpr uint16_t RAW_DATA = 0;
constexpr uint16_t PACKBITS = 1;

// The sum of the row byte counts of a PackBits image starting at pos; the count table
// stops early once it runs past the size limit. Advances pos over the table.
std::optional<int64_t> SumRowCounts(ByteWindowReader& reader, int64_t& pos, uint64_t rows, int64_t limit) {
  int64_t sum = 0;
  for (uint64_t row = 0; row < rows && pos <= limit; ++row) {
    const auto count = ReadBEAt<uint16_t>(reader, pos);
    if (!count) return std::nullopt;
    sum += *count;
    pos += 2;
  }
  return sum;
}

}  // namespace

FilePSDAnalyser::FilePSDAnalyser() { typeId = 49; }

void FilePSDAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("8BPS"), this);
}

int32_t FilePSDAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 49;
  return 1;
}

int32_t FilePSDAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* h = reader.GetBytes(0, HEADER_SIZE);
  if (h == nullptr) return 0;
  const ByteSpan header(h, HEADER_SIZE);
  if (ReadBE16(header, 4) != 1 || !HasBytesAt(header, 6, SignatureBytes("\0\0\0\0\0\0"))) return 0;
  const uint64_t channels = *ReadBE16(header, 12);
  const uint64_t height = *ReadBE32(header, 14);
  const uint64_t width = *ReadBE32(header, 18);
  const uint64_t depth = *ReadBE16(header, 22);

  int64_t pos = HEADER_SIZE;
  for (int section = 0; section < 3; ++section) {
    const auto length = ReadBEAt<uint32_t>(reader, pos);
    if (!length) return 0;
    pos += 4 + static_cast<int64_t>(*length);
  }
  const auto compression = ReadBEAt<uint16_t>(reader, pos);
  if (!compression) return 0;
  pos += 2;
  int64_t data = 0;
  if (*compression == RAW_DATA) {
    // The header's sizes allow a product far beyond 64 bits; a picture that large is no
    // carved file.
    uint64_t bits = 0;
    if (__builtin_mul_overflow(channels, height, &bits) || __builtin_mul_overflow(bits, width, &bits) ||
        __builtin_mul_overflow(bits, depth, &bits) || bits / 8 > uint64_t{1} << 62)
      return 0;
    data = static_cast<int64_t>(bits / 8);
  } else if (*compression == PACKBITS) {
    const auto sum = SumRowCounts(reader, pos, channels * height, RawMaxFileSize());
    if (!sum) return 0;
    data = *sum;
  } else {
    return 0;
  }
  info.length = pos + data;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& PhotoshopFamily() {
  static constexpr RawTypeDecl types[] = {
      {49, RawCategory::Graphics, 15, u"Adobe Photoshop file(.psd)", u"PSD", 139},
  };
  static constexpr int32_t served0[] = {49};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FilePSDAnalyser>, 49, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"psd", types, analysers};
  return family;
}

}  // namespace velmora
