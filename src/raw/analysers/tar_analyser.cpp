#include "raw/analysers/tar_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileTARAnalyser::FileTARAnalyser() { typeId = 58; }

void FileTARAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ustar"), this, 257);
}

int32_t FileTARAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 58;
  return 1;
}

// Not measured yet: a walk over the 512-byte headers and their octal sizes gives the length. Until that walk
// is written the analyser gives up, so its finds are recorded but not listed.
int32_t FileTARAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
