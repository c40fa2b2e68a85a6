#include "raw/analysers/rtf_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileRTFAnalyser::FileRTFAnalyser() { typeId = 55; }

void FileRTFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("{\\rtf"), this);
}

int32_t FileRTFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 55;
  return 1;
}

// Not measured yet: counting braces to the one that closes the document gives the length. Until that walk is
// written the analyser gives up, so its finds are recorded but not listed.
int32_t FileRTFAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
