#include "raw/analysers/cab_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// CFHEADER: "MSCF", reserved1 (4), cbCabinet (8), reserved2 (12), coffFiles (16),
// reserved3 (20), versionMinor/versionMajor (24, 25: 3 and 1 in every cabinet written).
void FileCABAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("MSCF"), this);
}

int32_t FileCABAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // Each fallback is a value its test refuses, so an unreadable field fails too; version bytes 03
  // 01 read as 0x0103.
  if (ReadLE32(s, 4).value_or(1) != 0 || ReadLE32(s, 12).value_or(1) != 0 ||
      ReadLE32(s, 20).value_or(1) != 0 || ReadLE16(s, 24).value_or(0) != 0x0103) {
    return 0;
  }
  const uint32_t size = ReadLE32(s, 8).value_or(0);
  if (size == 0) {
    info.length = 0;
    return 0;
  }
  info.typeId = 9;
  info.length = size;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& CabinetFamily() {
  static constexpr RawTypeDecl types[] = {
      {9, RawCategory::Archives, 1, u"Cabinet file(.cab)", u"CAB", 160},
  };
  static constexpr int32_t served0[] = {9};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileCABAnalyser>, -1, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"cab", types, analysers};
  return family;
}

}  // namespace velmora
