#include "raw/analysers/pdf_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FilePDFAnalyser::FilePDFAnalyser() { typeId = 45; }

void FilePDFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("%PDF-"), this);
}

int32_t FilePDFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 45;
  return 1;
}

// Not measured yet: a search for the last "%%EOF" gives the length (and tells Illustrator files). Until that
// walk is written the analyser gives up, so its finds are recorded but not listed.
int32_t FilePDFAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
