#include "raw/analysers/tif_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileTIFAnalyser::FileTIFAnalyser() { typeId = 59; }

void FileTIFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("MM\0*"), this);
  AddSignature(table, SignatureBytes("II*\0"), this);
}

int32_t FileTIFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes("MM\0*")) && !HasBytesAt(s, 0, SignatureBytes("II*\0"))) return 0;
  info.typeId = 59;
  return 1;
}

// Not measured yet: the strips of the first IFD give the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileTIFAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
