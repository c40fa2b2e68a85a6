#include "raw/analysers/mp3_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileMP3Analyser::FileMP3Analyser() { typeId = 40; }

void FileMP3Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ID3"), this);
}

int32_t FileMP3Analyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 40;
  return 1;
}

// Not measured yet: the ID3v2 tag size and a walk over the MPEG audio frames give the length. Until that walk
// is written the analyser gives up, so its finds are recorded but not listed.
int32_t FileMP3Analyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
