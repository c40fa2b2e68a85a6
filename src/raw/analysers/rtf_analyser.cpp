#include "raw/analysers/rtf_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

constexpr int64_t SIGNATURE_SIZE = 5;  // "{\rtf": its brace opens the outermost group
constexpr int32_t SIGNATURE_SIZE_32 = 5;

}  // namespace

FileRTFAnalyser::FileRTFAnalyser() { typeId = 55; }

void FileRTFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("{\\rtf"), this);
}

int32_t FileRTFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 55;
  return 1;
}

// Counts group braces from the byte after the signature. Text braces and backslashes are
// written escaped ("\{", "\}", "\\"); those are text, not groups, so an unmatched brace in
// the document's text does not move its end. A zero byte (never part of an RTF file) or the
// device's end ends the file where it stands; a document that never closes is cut just
// past the size limit.
int32_t FileRTFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  if (!WindowSpan(reader, 0, SIGNATURE_SIZE_32)) return 0;
  const int64_t limit = RawMaxFileSize();
  int64_t depth = 1;
  bool escaped = false;
  int64_t pos = SIGNATURE_SIZE;
  for (;; ++pos) {
    if (pos > limit) break;
    const uint8_t* p = reader.GetBytes(pos, 1);
    if (p == nullptr || *p == 0) break;
    const uint8_t c = *p;
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      ++pos;
      break;
    }
  }
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

}  // namespace velmora
