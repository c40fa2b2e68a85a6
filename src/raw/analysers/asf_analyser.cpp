#include "raw/analysers/asf_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

void FileASFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"),
               this);
}

int32_t FileASFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 5;
  return 1;
}

// Not measured yet: the sizes of the header, data and index objects give the length. Until that walk is
// written the analyser gives up, so its finds are recorded but not listed.
int32_t FileASFAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
