#include "raw/analysers/zip_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileZIPAnalyser::FileZIPAnalyser() { typeId = 67; }

void FileZIPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("PK\x03\x04"), this);
}

int32_t FileZIPAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 67;
  return 1;
}

// Not measured yet: a walk over local headers, central directory and end record gives the length. Until that
// walk is written the analyser gives up, so its finds are recorded but not listed.
int32_t FileZIPAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
