#include "raw/analysers/rar_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileRARAnalyser::FileRARAnalyser() { typeId = 53; }

void FileRARAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("Rar!\x1A\x07\0"), this);
}

int32_t FileRARAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 53;
  return 1;
}

// Not measured yet: a walk over the blocks from the main header on gives the length. Until that walk is
// written the analyser gives up, so its finds are recorded but not listed.
int32_t FileRARAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
