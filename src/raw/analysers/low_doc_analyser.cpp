#include "raw/analysers/low_doc_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// Stand-alone Word files (before compound documents) start with the FIB: its magic
// (DB A5 for Word for Windows 2 and later, 94 A6 for Word 6/95 written outside a compound
// file), then the version. The text ends at fcMac (32-bit at 292) plus a 16-bit tail
// (296); the file is that rounded up to whole 512-byte pages.
FileLowDocAnalyser::FileLowDocAnalyser() { typeId = 20; }

void FileLowDocAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xDB\xA5\x2D\x00"), this);
  AddSignature(table, SignatureBytes("\x94\xA6\x2E\x00"), this);
}

int32_t FileLowDocAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const int64_t end = static_cast<int64_t>(ReadLE32(s, 292).value_or(0)) + ReadLE16(s, 296).value_or(0);
  info.typeId = 20;
  info.length = (end + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
  return 1;
}

}  // namespace velmora
