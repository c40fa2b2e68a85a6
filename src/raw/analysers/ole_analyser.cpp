#include "raw/analysers/ole_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileOLEAnalyser::FileOLEAnalyser() { typeId = 43; }

void FileOLEAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), this);
}

int32_t FileOLEAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 43;
  return 1;
}

// Not measured yet: the allocation table and the directory give the length and the kind of document. Until
// that walk is written the analyser gives up, so its finds are recorded but not listed.
int32_t FileOLEAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
