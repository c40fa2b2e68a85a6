#include "raw/analysers/3gp_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

void File3GPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ftyp3g2a"), this, 4);
  AddSignature(table, SignatureBytes("ftyp3gp4"), this, 4);
  AddSignature(table, SignatureBytes("ftyp3gp5"), this, 4);
}

int32_t File3GPAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasTextAtIgnoringCase(s, 4, "ftyp3g2a") && !HasTextAtIgnoringCase(s, 4, "ftyp3gp4") &&
      !HasTextAtIgnoringCase(s, 4, "ftyp3gp5"))
    return 0;
  info.typeId = 1;
  return 1;
}

// Not measured yet: a walk over the top-level boxes gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t File3GPAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
