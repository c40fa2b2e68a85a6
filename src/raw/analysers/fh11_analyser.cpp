#include "raw/analysers/fh11_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/readers/end_marker.h"

namespace velmora {

// FreeHand 10 and 11 documents start with a fixed 16-byte record header and carry "11"
// (31 31) at 34; the document ends with a "Decode" trailer record followed by FF FF FF FF.
FileFH11Analyser::FileFH11Analyser() { typeId = 26; }

void FileFH11Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x1C\x01\0\0\x02\0\x04\x1C\x01\x14\0\x02\0\x14\x1C\x01"), this);
}

int32_t FileFH11Analyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (ReadLE16(SectorSpan(sector), 34).value_or(0) != 0x3131) return 0;
  info.typeId = 26;
  return 1;
}

int32_t FileFH11Analyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  return FindEndMarker(info, device, MakeEndMarkerPattern("Decode\0\xFF\xFF\xFF\xFF", 11, RawMaxFileSize()));
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& FreehandFamily() {
  static constexpr RawTypeDecl types[] = {
      {26, RawCategory::Graphics, 10, u"Freehand 10 file(.fh11)", u"FH11", 134},
  };
  static constexpr int32_t served0[] = {26};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileFH11Analyser>, 26, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"fh11", types, analysers};
  return family;
}

}  // namespace velmora
