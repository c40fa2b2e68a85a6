#include "raw/analysers/gif_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileGIFAnalyser::FileGIFAnalyser() { typeId = 27; }

void FileGIFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("GIF87a"), this);
  AddSignature(table, SignatureBytes("GIF89a"), this);
}

int32_t FileGIFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes("GIF87a")) && !HasBytesAt(s, 0, SignatureBytes("GIF89a"))) return 0;
  info.typeId = 27;
  return 1;
}

// Not measured yet: a walk over extensions, images and their sub-blocks to the trailer gives the length.
// Until that walk is written the analyser gives up, so its finds are recorded but not listed.
int32_t FileGIFAnalyser::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
