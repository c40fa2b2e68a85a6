#include "raw/analysers/htm_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/unicode_htm_analyser.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"
#include "raw/readers/end_marker.h"

namespace velmora {

namespace {

// A page ends at its closing tag; one without it is cut at 1 MiB.
constexpr int64_t HTML_LIMIT = 1048576;
constexpr size_t LAST_TAG_OFFSET = 504;
constexpr char CLOSING_TAG[] = "</HTML>";

}  // namespace

FileHTMAnalyser::FileHTMAnalyser() { typeId = 30; }

void FileHTMAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("<HTML>"), this);
  AddSignature(table, SignatureBytes("<html>"), this);
  AddSignature(table, SignatureBytes("<!"), this);
}

int32_t FileHTMAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  bool html = HasTextAtIgnoringCase(s, 0, "<!DOCTYPE HTML") || HasTextAtIgnoringCase(s, 0, "<HTML>");
  // A page that opens with a comment or another declaration must show its <html> tag in
  // this first sector.
  if (!html && HasBytesAt(s, 0, "<!")) {
    for (size_t i = 0; i <= LAST_TAG_OFFSET && !html; ++i) html = HasTextAtIgnoringCase(s, i, "<HTML>");
  }
  if (!html) return 0;
  info.typeId = 30;
  return 1;
}

// The page ends with the line that holds its closing tag, line break included (editors end
// the last line with one).
int32_t FileHTMAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  const int32_t found = FindEndMarker(info, device, MakeEndMarkerPattern(CLOSING_TAG, 7, HTML_LIMIT));
  if (found == 0 || info.length < 7) return found;
  ByteWindowReader reader(device, info.startSector);
  const std::optional<ByteSpan> tag = WindowSpan(reader, info.length - 7, 7);
  if (tag && HasTextAtIgnoringCase(*tag, 0, CLOSING_TAG)) info.length = AfterLineEnd(reader, info.length);
  return found;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& HtmlFamily() {
  static constexpr RawTypeDecl types[] = {
      {30, RawCategory::Documents, 3, u"HTML Documents file(.htm/.html)", u"HTM", 146},
  };
  static constexpr int32_t served0[] = {30};
  static constexpr int32_t served1[] = {30};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileHTMAnalyser>, 30, served0, std::span<const int32_t>{}},
      {MakeRawAnalyser<FileUnicodeHTMAnalyser>, 30, served1, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"htm", types, analysers};
  return family;
}

}  // namespace velmora
