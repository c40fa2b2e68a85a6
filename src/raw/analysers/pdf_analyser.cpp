#include "raw/analysers/pdf_analyser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

constexpr int32_t TYPE_ILLUSTRATOR = 4;

constexpr std::string_view POSTSCRIPT_MARK = "%!PS-Adobe";
constexpr std::string_view END_OF_FILE = "%%EOF";
constexpr std::string_view DOCUMENT_START = "%PDF-";
// Past "%%EOF" and its end-of-line byte; Illustrator files end one byte later.
constexpr int64_t END_OF_FILE_STEP = 6;
constexpr int64_t ILLUSTRATOR_EXTRA_BYTE = 1;
// An incremental update starts with text ("12 0 obj", "xref"): sixteen bytes of text after
// "%%EOF" mean the document goes on. Three, as once, are text in one random tail out of seven,
// and the scan then ran through megabytes of unrelated data to the size limit.
constexpr int32_t BYTES_LOOKED_AT_AFTER_END = 16;
constexpr int64_t SCAN_START = 4;  // past the "%PDF" of the file's own signature

bool TextAt(ByteWindowReader& reader, int64_t pos, std::string_view text) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, static_cast<int32_t>(text.size()));
  return s && HasBytesAt(*s, 0, text);
}

bool IsTextByte(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n'; }

// Whether the bytes after the "%%EOF" at `eofPos` are text; bytes past the device are not.
bool TextFollowsEnd(ByteWindowReader& reader, int64_t eofPos) {
  const int64_t after = eofPos + static_cast<int64_t>(END_OF_FILE.size());
  const std::optional<ByteSpan> s = WindowSpan(reader, after, BYTES_LOOKED_AT_AFTER_END);
  if (!s) return false;
  for (const uint8_t c : *s) {
    if (!IsTextByte(c)) return false;
  }
  return true;
}

}  // namespace

FilePDFAnalyser::FilePDFAnalyser() { typeId = 45; }

void FilePDFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("%PDF-"), this);
}

int32_t FilePDFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 45;
  return 1;
}

// A byte-by-byte scan for "%%EOF". An end followed by text is taken for the end of one
// revision with an incremental update after it, so the scan goes on; a new "%PDF-" ends
// the document where the next one begins. A document that never ends is cut just past the
// size limit; one that runs into the device's end is given up.
int32_t FilePDFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  bool illustrator = info.typeId == TYPE_ILLUSTRATOR;
  int64_t pos = SCAN_START;
  while (pos <= limit) {
    // Every byte up to the next '%' is passed over, so those stretches are searched with
    // memchr inside the window rather than one position at a time.
    const WindowRun run = reader.GetRun(pos, 1);
    if (run.count == 0) return 0;
    const auto span = static_cast<size_t>(std::min(run.count, limit - pos + 1));
    const void* percent = std::memchr(run.bytes, '%', span);
    if (percent == nullptr) {
      pos += static_cast<int64_t>(span);
      continue;
    }
    pos += static_cast<const uint8_t*>(percent) - run.bytes;
    if (!illustrator && TextAt(reader, pos, POSTSCRIPT_MARK)) {
      illustrator = true;
      info.typeId = TYPE_ILLUSTRATOR;
    }
    if (TextAt(reader, pos, END_OF_FILE)) {
      const bool goesOn = TextFollowsEnd(reader, pos);
      pos += END_OF_FILE_STEP + (illustrator ? ILLUSTRATOR_EXTRA_BYTE : 0);
      if (!goesOn) break;
    } else if (TextAt(reader, pos, DOCUMENT_START)) {
      break;
    } else {
      ++pos;
    }
  }
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& PdfFamily() {
  static constexpr RawTypeDecl types[] = {
      {45, RawCategory::Documents, 6, u"Adobe Portable Document(.pdf)", u"PDF", 150},
      {4, RawCategory::Graphics, 2, u"Adobe Illustrator file(.ai)", u"AI", 123},
  };
  static constexpr int32_t served0[] = {4, 45};
  static constexpr RawAnalyserDecl analysers[] = {{MakeRawAnalyser<FilePDFAnalyser>, 45, served0, served0}};
  static constexpr RawAnalyserFamily family{"pdf", types, analysers};
  return family;
}

}  // namespace velmora
