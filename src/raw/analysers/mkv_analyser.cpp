#include "raw/analysers/mkv_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileAnalyser_mkv::FileAnalyser_mkv() { typeId = 77; }

void FileAnalyser_mkv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x1A\x45\xDF\xA3"), this);
}

int32_t FileAnalyser_mkv::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 77;
  return 1;
}

// Not measured yet: the EBML header's DocType and the segment size give the type (77, 78 or 79) and the
// length. Until that walk is written the analyser gives up, so its finds are recorded but not listed.
int32_t FileAnalyser_mkv::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
