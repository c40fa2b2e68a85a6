#include "raw/analysers/mlv_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

FileAnalyser_mlv::FileAnalyser_mlv() { typeId = 80; }

void FileAnalyser_mlv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("MLVI"), this);
}

int32_t FileAnalyser_mlv::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // The file header block: its size (at 4) is at least 52; the file number (24) lies below
  // the file count (26) of a split recording, or both are 0.
  const uint16_t fileNumber = ReadLE16(s, 24).value_or(0);
  const uint16_t fileCount = ReadLE16(s, 26).value_or(0);
  if (ReadLE32(s, 4).value_or(0) < 52) return 0;
  if (!(fileNumber < fileCount || (fileNumber == 0 && fileCount == 0))) return 0;
  info.typeId = 80;
  return 1;
}

// Not measured yet: a walk over the blocks gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileAnalyser_mlv::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
