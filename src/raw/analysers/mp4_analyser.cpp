#include "raw/analysers/mp4_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileMP4Analyser::FileMP4Analyser() { typeId = 41; }

void FileMP4Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ftypisom"), this, 4);
  AddSignature(table, SignatureBytes("ftypmp42"), this, 4);
  AddSignature(table, SignatureBytes("ftypM4V "), this, 4);
}

int32_t FileMP4Analyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasTextAtIgnoringCase(s, 4, "ftypisom") && !HasTextAtIgnoringCase(s, 4, "ftypmp42") &&
      !HasTextAtIgnoringCase(s, 4, "ftypM4V "))
    return 0;
  info.typeId = 41;
  return 1;
}

// Not measured yet: a walk over the top-level boxes gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileMP4Analyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
