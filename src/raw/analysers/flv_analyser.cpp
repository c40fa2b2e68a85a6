#include "raw/analysers/flv_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileAnalyser_flv::FileAnalyser_flv() { typeId = 73; }

void FileAnalyser_flv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("FLV\x01"), this);
}

int32_t FileAnalyser_flv::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if ((s[4] & 0xFA) != 0 || ReadBE32(s, 5).value_or(0) < 9) return 0;
  info.typeId = 73;
  return 1;
}

// Not measured yet: a walk over the tags and their previous-tag sizes gives the length. Until that walk is
// written the analyser gives up, so its finds are recorded but not listed.
int32_t FileAnalyser_flv::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
