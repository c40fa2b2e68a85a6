#include "raw/analysers/unicode_htm_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileUnicodeHTMAnalyser::FileUnicodeHTMAnalyser() { typeId = 30; }

void FileUnicodeHTMAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xFF\xFE<\0"), this);
}

int32_t FileUnicodeHTMAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 30;
  return 1;
}

// Not measured yet: a UTF-16 search for the closing HTML tag gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileUnicodeHTMAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
