#include "raw/analysers/dwg_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileDWGAnalyser::FileDWGAnalyser() { typeId = 21; }

void FileDWGAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("AC1018\0\0"), this);
  AddSignature(table, SignatureBytes("AC1015\0\0"), this);
  AddSignature(table, SignatureBytes("AC1014\0\0"), this);
  AddSignature(table, SignatureBytes("AC1013\0\0"), this);
  AddSignature(table, SignatureBytes("AC1009\0\0"), this);
  AddSignature(table, SignatureBytes("AC1012\0\0"), this);
}

int32_t FileDWGAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes("AC1018\0\0")) && !HasBytesAt(s, 0, SignatureBytes("AC1015\0\0")) &&
      !HasBytesAt(s, 0, SignatureBytes("AC1014\0\0")) && !HasBytesAt(s, 0, SignatureBytes("AC1013\0\0")) &&
      !HasBytesAt(s, 0, SignatureBytes("AC1009\0\0")) && !HasBytesAt(s, 0, SignatureBytes("AC1012\0\0")))
    return 0;
  info.typeId = 21;
  return 1;
}

// Not measured yet: the section locators of the file header give the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileDWGAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
