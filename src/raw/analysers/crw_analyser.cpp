#include "raw/analysers/crw_analyser.h"

#include <algorithm>
#include <cstring>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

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
// lies 72 bytes before the end. Pictures are at least 1 MiB and at most 30 MiB. The search
// jumps from one 0A byte to the next within each run of the window reader.
int32_t FileCRWAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  constexpr int64_t FIRST = 1048576;
  constexpr int64_t LAST = 31457279;
  ByteWindowReader reader(device, info.startSector);
  for (int64_t i = FIRST; i <= LAST;) {
    const WindowRun run = reader.GetRun(i, 14);
    if (run.count <= 0) return 0;
    const int64_t count = std::min(run.count, LAST - i + 1);
    for (int64_t k = 0; k < count; ++k) {
      const void* tag = std::memchr(run.bytes + k, 0x0A, static_cast<size_t>(count - k));
      if (tag == nullptr) break;
      k = static_cast<const uint8_t*>(tag) - run.bytes;
      if (run.bytes[k + 1] != '0') continue;
      const uint32_t tableOffset = *ReadLE32(ByteSpan(run.bytes + k, 14), 10);
      if (i + k + 14 - int64_t{tableOffset} == 72) {
        info.length = i + k + 14;
        return 1;
      }
    }
    i += count;
  }
  return 0;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& CanonCrwFamily() {
  static constexpr RawTypeDecl types[] = {
      {15, RawCategory::Graphics, 16, u"Canon Raw graphics file(.crw)", u"CRW", 128},
  };
  static constexpr int32_t served0[] = {15};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileCRWAnalyser>, 15, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"crw", types, analysers};
  return family;
}

}  // namespace velmora
