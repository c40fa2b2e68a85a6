#include "raw/analysers/dxf_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/readers/end_marker.h"

namespace velmora {

// A text DXF file is group-code/value line pairs. It starts with the HEADER section
// (0 SECTION, 2 HEADER) and ends with the group 0 EOF. Only files with CR LF line ends
// (as Windows applications write them) are recognised.
FileDXFAnalyser::FileDXFAnalyser() { typeId = 22; }

void FileDXFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("  0\r\nSECTION\r\n  2\r\nHEADER\r\n"), this);
}

int32_t FileDXFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (!HasBytesAt(SectorSpan(sector), 0, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n")) return 0;
  info.typeId = 22;
  return 1;
}

int32_t FileDXFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  return FindEndMarker(info, device, MakeEndMarkerPattern("EOF\r\n", 5, RawMaxFileSize()));
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& DxfFamily() {
  static constexpr RawTypeDecl types[] = {
      {22, RawCategory::Graphics, 7, u"AutoCad DX File(.dxf)", u"DXF", 131},
  };
  static constexpr int32_t served0[] = {22};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileDXFAnalyser>, 22, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"dxf", types, analysers};
  return family;
}

}  // namespace velmora
