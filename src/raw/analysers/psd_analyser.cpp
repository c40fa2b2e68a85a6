#include "raw/analysers/psd_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FilePSDAnalyser::FilePSDAnalyser() { typeId = 49; }

void FilePSDAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("8BPS"), this);
}

int32_t FilePSDAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 49;
  return 1;
}

// Not measured yet: the section sizes and the image data's compression give the length. Until that walk is
// written the analyser gives up, so its finds are recorded but not listed.
int32_t FilePSDAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
