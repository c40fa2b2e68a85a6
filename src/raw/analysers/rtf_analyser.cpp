#include "raw/analysers/rtf_analyser.h"

#include <algorithm>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

constexpr int64_t SIGNATURE_SIZE = 5;  // "{\rtf": its brace opens the outermost group
constexpr int32_t SIGNATURE_SIZE_32 = 5;

// Where the outermost group closes (just after its brace), where a zero byte or the device's
// end stops the walk, or limit + 1 when the document is still open past `limit`. The walk
// goes over the window reader's runs, a whole run per call.
int64_t GroupsEnd(ByteWindowReader& reader, int64_t pos, int64_t limit) {
  int64_t depth = 1;
  bool escaped = false;
  while (pos <= limit) {
    const WindowRun run = reader.GetRun(pos, 1);
    if (run.count <= 0) return pos;
    const int64_t count = std::min(run.count, limit - pos + 1);
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t c = run.bytes[k];
      if (c == 0) return pos + k;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        return pos + k + 1;
      }
    }
    pos += count;
  }
  return pos;
}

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
  info.length = CutAtDeviceEnd(GroupsEnd(reader, SIGNATURE_SIZE, limit), device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& RtfFamily() {
  static constexpr RawTypeDecl types[] = {
      {55, RawCategory::Documents, 9, u"Rich Text Document(.rtf)", u"RTF", 153},
  };
  static constexpr int32_t served0[] = {55};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileRTFAnalyser>, 55, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"rtf", types, analysers};
  return family;
}

}  // namespace velmora
