#include "raw/analysers/swf_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// "FWS" (plain) or "CWS" (zlib after the 8-byte header), version byte, then the file
// length as 32-bit. For "CWS" that length is of the uncompressed movie, so a compressed
// movie is carved longer than it is.
FileSWFAnalyser::FileSWFAnalyser() { typeId = 57; }

void FileSWFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("FWS"), this);
  AddSignature(table, SignatureBytes("CWS"), this);
}

int32_t FileSWFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 57;
  info.length = ReadLE32(SectorSpan(sector), 4).value_or(0);
  return 1;
}

}  // namespace velmora
