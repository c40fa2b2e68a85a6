#include "raw/analysers/eps_analyser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// DOS EPS binary header: C5 D0 D3 C6, then offset and length of the PostScript section
// (4, 8), of a WMF preview (12, 16) and of a TIFF preview (20, 24), and a 16-bit checksum
// (28; FFFF = none). The file ends where the last of its sections ends.
constexpr int64_t BINARY_HEADER_SIZE = 30;
constexpr size_t PS_OFFSET = 4, PS_LENGTH = 8, WMF_OFFSET = 12, WMF_LENGTH = 16, TIFF_OFFSET = 20,
                 TIFF_LENGTH = 24;
constexpr char BINARY_MAGIC[] = "\xC5\xD0\xD3\xC6";

// Text EPS: the first line names the document structuring conventions and the EPSF version
// ("%!PS-Adobe-3.0 EPSF-3.0"); the file ends with the line "%%EOF".
constexpr char TEXT_MAGIC[] = "%!PS-Adobe-";
constexpr std::string_view EPSF_MARK = " EPSF-";
constexpr size_t FIRST_LINE_LIMIT = 80;
constexpr std::string_view EOF_COMMENT = "%%EOF";
// Another EPS file placed inside (an imported drawing) sits between these comments and has
// its own "%%EOF" line.
constexpr std::string_view BEGIN_DOCUMENT = "%%BeginDocument";
constexpr std::string_view END_DOCUMENT = "%%EndDocument";
constexpr size_t LINE_PREFIX = 16;

int64_t Field(ByteSpan s, size_t offset) { return ReadLE32(s, offset).value_or(0); }

// The end of the last section the binary header lists, or 0 when the header is not sound:
// the PostScript section must be there and no section may overlap the header.
int64_t BinarySectionsEnd(ByteSpan s) {
  int64_t end = 0;
  for (const auto& [offset, length] : {std::pair{PS_OFFSET, PS_LENGTH}, std::pair{WMF_OFFSET, WMF_LENGTH},
                                       std::pair{TIFF_OFFSET, TIFF_LENGTH}}) {
    const int64_t start = Field(s, offset);
    const int64_t size = Field(s, length);
    if (size == 0) continue;
    if (start < BINARY_HEADER_SIZE) return 0;
    end = std::max(end, start + size);
  }
  return Field(s, PS_LENGTH) == 0 ? 0 : end;
}

bool IsTextEps(ByteSpan s) {
  if (!HasBytesAt(s, 0, TEXT_MAGIC)) return false;
  for (size_t i = 0; i + EPSF_MARK.size() <= FIRST_LINE_LIMIT; ++i) {
    if (s[i] == '\n' || s[i] == '\r') return false;
    if (HasBytesAt(s, i, EPSF_MARK)) return true;
  }
  return false;
}

// The offset of the first line break ('\n' or '\r') in [from, count) of `bytes`, or
// `count`. `nextLf` and `nextCr` keep where each kind was last found in this run, so every
// byte is searched once per kind even where lines end in CR alone or LF alone.
int64_t NextLineBreak(const uint8_t* bytes, int64_t from, int64_t count, int64_t& nextLf, int64_t& nextCr) {
  auto find = [&](uint8_t c) {
    const void* hit = std::memchr(bytes + from, c, static_cast<size_t>(count - from));
    return hit == nullptr ? count : static_cast<const uint8_t*>(hit) - bytes;
  };
  if (nextLf < from) nextLf = find('\n');
  if (nextCr < from) nextCr = find('\r');
  return std::min(nextLf, nextCr);
}

// The offset just after the "%%EOF" line that closes the text file (its line break
// included), or 0 when none comes before `limit`. Only a line that is exactly "%%EOF" at
// the outer level counts: PostScript code may hold the text elsewhere (Ghostscript's prolog
// reads "(%%EOF)" as a filter's end). The walk jumps from line break to line break and
// keeps only the first LINE_PREFIX bytes of each line.
int64_t TextEnd(ByteWindowReader& reader, int64_t limit) {
  std::string line;  // the first LINE_PREFIX bytes of the current line
  size_t lineLength = 0;
  int32_t depth = 0;
  int64_t pos = 0;
  auto isEof = [&] { return lineLength == EOF_COMMENT.size() && line == EOF_COMMENT; };
  while (pos < limit) {
    const WindowRun run = reader.GetRun(pos, 1);
    if (run.count <= 0) break;
    const int64_t count = std::min(run.count, limit - pos);
    int64_t nextLf = -1;
    int64_t nextCr = -1;
    for (int64_t i = 0; i < count;) {
      const int64_t lineBreak = NextLineBreak(run.bytes, i, count, nextLf, nextCr);
      const auto text = static_cast<size_t>(lineBreak - i);
      // Every line that counts is a comment ("%%..."): the prefix of any other line is
      // never looked at, so it is not kept.
      const bool comment = lineLength == 0 ? text > 0 && run.bytes[i] == '%' : !line.empty();
      if (comment && line.size() < LINE_PREFIX) {
        line.append(reinterpret_cast<const char*>(run.bytes + i), std::min(text, LINE_PREFIX - line.size()));
      }
      lineLength += text;
      if (lineBreak == count) break;
      if (!line.empty()) {
        if (line.starts_with(BEGIN_DOCUMENT)) ++depth;
        if (line.starts_with(END_DOCUMENT) && depth > 0) --depth;
        if (depth == 0 && isEof()) return AfterLineEnd(reader, pos + lineBreak);
        line.clear();
      }
      lineLength = 0;
      i = lineBreak + 1;
    }
    pos += count;
  }
  // A last line without a line break, at the device's end.
  return depth == 0 && isEof() && pos < limit ? pos : 0;
}

}  // namespace

FileEPSAnalyser::FileEPSAnalyser() { typeId = 24; }

void FileEPSAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(BINARY_MAGIC), this);
  AddSignature(table, SignatureBytes(TEXT_MAGIC), this);
}

int32_t FileEPSAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (HasBytesAt(s, 0, BINARY_MAGIC)) {
    if (BinarySectionsEnd(s) == 0) return 0;
  } else if (!IsTextEps(s)) {
    return 0;
  }
  info.typeId = 24;
  return 1;
}

// Binary: the sections' end, when the PostScript section starts where the header says and
// the file fits on the device and in the size limit. Text: through the "%%EOF" line.
int32_t FileEPSAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const std::optional<ByteSpan> h = WindowSpan(reader, 0, static_cast<int32_t>(BINARY_HEADER_SIZE));
  if (!h) return 0;
  const int64_t limit = RawMaxFileSize();
  if (HasBytesAt(*h, 0, BINARY_MAGIC)) {
    const int64_t end = BinarySectionsEnd(*h);
    const int64_t psStart = Field(*h, PS_OFFSET);
    if (end == 0 || end > limit || end > BytesToDeviceEnd(device, info.startSector)) return 0;
    const std::optional<ByteSpan> ps = WindowSpan(reader, psStart, 2);
    if (!ps || !HasBytesAt(*ps, 0, "%!")) return 0;
    info.length = end;
    return 1;
  }
  info.length = TextEnd(reader, limit);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& EpsFamily() {
  static constexpr RawTypeDecl types[] = {
      {24, RawCategory::Graphics, 9, u"Encapsulated Postscript file(.eps)", u"EPS", 133},
  };
  static constexpr int32_t served0[] = {24};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileEPSAnalyser>, 24, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"eps", types, analysers};
  return family;
}

}  // namespace velmora
