#include "raw/analysers/amr_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileAnalyser_amr::FileAnalyser_amr() { typeId = 81; }

void FileAnalyser_amr::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("#!AMR\n"), this);
}

int32_t FileAnalyser_amr::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // The first frame header: padding bits 7, 1 and 0 are zero, and no frame starts with
  // four zero bytes.
  if ((s[6] & 0x83) != 0 || (s[6] == 0 && s[7] == 0 && s[8] == 0 && s[9] == 0)) return 0;
  info.typeId = 81;
  return 1;
}

// Not measured yet: a walk over the frames, sized by their mode, gives the length. Until that walk is written
// the analyser gives up, so its finds are recorded but not listed.
int32_t FileAnalyser_amr::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
