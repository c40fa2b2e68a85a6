#include "raw/analysers/flp_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// An FL Studio project is two IFF-like chunks with little-endian sizes: "FLhd" of 6 bytes
// (format, channel count, beat division), then "FLdt" at 14 whose size (at 18) runs to the
// end of the file: 22 bytes of chunk headers plus that size.
FileAnalyser_flp::FileAnalyser_flp() { typeId = 84; }

void FileAnalyser_flp::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("FLhd\x06\0\0\0"), this);
}

int32_t FileAnalyser_flp::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint32_t dataSize = ReadLE32(s, 18).value_or(0);
  if (!HasBytesAt(s, 14, "FLdt") || dataSize == 0) return 0;
  info.typeId = 84;
  info.length = static_cast<int64_t>(dataSize) + 22;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& FruityLoopFamily() {
  static constexpr RawTypeDecl types[] = {
      {84, RawCategory::Multimedia, 20, u"Fruity Loop file(.flp)", u"FLP", 0},
  };
  static constexpr int32_t served0[] = {84};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAnalyser_flp>, 84, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"flp", types, analysers};
  return family;
}

}  // namespace velmora
