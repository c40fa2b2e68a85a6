#include "raw/analysers/crw_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileCRWAnalyser::FileCRWAnalyser() { typeId = 15; }

void FileCRWAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("II"), this);
}

int32_t FileCRWAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 6, "HEAPCCDR")) return 0;
  info.typeId = 15;
  return 1;
}

// Not measured yet: a search for the CIFF heap trailer gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileCRWAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
