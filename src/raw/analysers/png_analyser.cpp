#include "raw/analysers/png_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FilePNGAnalyser::FilePNGAnalyser() { typeId = 46; }

void FilePNGAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x89PNG\r\n\x1A\n"), this);
}

int32_t FilePNGAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 46;
  return 1;
}

// Not measured yet: a walk over the chunks to IEND gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FilePNGAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
