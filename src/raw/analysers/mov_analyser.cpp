#include "raw/analysers/mov_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileMOVAnalyser::FileMOVAnalyser() { typeId = 39; }

void FileMOVAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("moov"), this, 4);
  AddSignature(table, SignatureBytes("mdat"), this, 4);
  AddSignature(table, SignatureBytes("ftypqt"), this, 4);
}

int32_t FileMOVAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 4, "moov") && !HasBytesAt(s, 4, "mdat") && !HasBytesAt(s, 4, "ftypqt")) return 0;
  info.typeId = 39;
  return 1;
}

// Not measured yet: a walk over the top-level atoms gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileMOVAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
