#include "raw/analysers/crw_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/byte_window_reader.h"

namespace velmora {

FileCRWAnalyser::FileCRWAnalyser() { typeId = 15; }

void FileCRWAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("II"), this);
}

int32_t FileCRWAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 6, "HEAPCCDR")) return 0;
  info.typeId = 15;
  return 1;
}

// A CIFF file is its header (26 bytes here) and one heap; a heap ends with its record table
// and the 32-bit offset of that table from the heap's start. The root table of a CRW picture
// ends with the image-properties record (tag 300A: 0A 30, then 32-bit size and offset), so
// the file ends 14 bytes after that record's first byte, and the table offset found there
// lies 72 bytes before the end. Pictures are at least 1 MiB and at most 30 MiB.
int32_t FileCRWAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  constexpr int64_t FIRST = 1048576;
  constexpr int64_t LAST = 31457279;
  ByteWindowReader reader(device, info.startSector);
  for (int64_t i = FIRST; i <= LAST; ++i) {
    const uint8_t* p = reader.GetBytes(i, 14);
    if (p == nullptr) return 0;
    if (p[0] != 0x0A || p[1] != '0') continue;
    const uint32_t tableOffset = *ReadLE32(ByteSpan(p, 14), 10);
    if (i + 14 - int64_t{tableOffset} == 72) {
      info.length = i + 14;
      return 1;
    }
  }
  return 0;
}

}  // namespace velmora
