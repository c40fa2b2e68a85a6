#include "raw/analysers/dpx_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// DPX file information header: magic "SDPX" (big-endian file) or "XPDS" (little-endian),
// image offset (4), version string of 8 bytes (8: "V1.0" padded with zeros), total file
// size (16) in the file's byte order.
FileAnalyser_dpx::FileAnalyser_dpx() { typeId = 83; }

void FileAnalyser_dpx::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("SDPX"), this);
  AddSignature(table, SignatureBytes("XPDS"), this);
}

int32_t FileAnalyser_dpx::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 8, SignatureBytes("V1.0\0\0\0\0"))) return 0;
  uint32_t size = 0;
  if (HasBytesAt(s, 0, "SDPX")) {
    size = ReadBE32(s, 16).value_or(0);
  } else if (HasBytesAt(s, 0, "XPDS")) {
    size = ReadLE32(s, 16).value_or(0);
  } else {
    return 0;
  }
  if (size < 19) return 0;
  info.typeId = 83;
  info.length = size;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& DpxFamily() {
  static constexpr RawTypeDecl types[] = {
      {83, RawCategory::Graphics, 22, u"Cineon image file(.dpx)", u"DPX", 0},
  };
  static constexpr int32_t served0[] = {83};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAnalyser_dpx>, 83, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"dpx", types, analysers};
  return family;
}

}  // namespace velmora
