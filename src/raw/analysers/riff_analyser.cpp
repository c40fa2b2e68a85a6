#include "raw/analysers/riff_analyser.h"

#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"
#include "raw/analysers/wave_piece_search.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// "RIFF", chunk size (32-bit at 4, counting from 8), form type (8), then the first chunk's
// id (12). The form and the first chunk together tell the kind of file.
struct RiffForm {
  std::string_view form;
  std::string_view firstChunk;  // empty: any
  int32_t type;
};

constexpr RiffForm FORMS[] = {
    {"WAVE", "fmt ", 62},
    {"AVI ", "LIST", 7},
    {"ACON", "LIST", 3},
    {"ACON", "anih", 3},
    {"CARC", "vrsn", 12},
    {"CSL2", "vrsn", 16},
    {"CDR7", "vrsn", 10},
    {"CDR8", "vrsn", 10},
    {"CDR9", "vrsn", 10},
    {"CDRA", "vrsn", 10},
    {"CDRB", "vrsn", 10},
    {"CDRC", "vrsn", 10},
    // WebP: a lossy ("VP8 ") or lossless ("VP8L") picture, or the extended form ("VP8X")
    // that carries animation frames, alpha, ICC, Exif and XMP chunks after it.
    {"WEBP", "VP8 ", RAW_TYPE_WEBP},
    {"WEBP", "VP8L", RAW_TYPE_WEBP},
    {"WEBP", "VP8X", RAW_TYPE_WEBP},
};

int32_t FormType(ByteSpan s) {
  for (size_t i = 0; i < 4; ++i) {
    if (HasTextAtIgnoringCase(s, 8, FORMS[i].form) && HasTextAtIgnoringCase(s, 12, FORMS[i].firstChunk)) {
      return FORMS[i].type;
    }
  }
  // Corel's metafile exchange form is told by exact text, and comes before the other Corel forms.
  if (HasBytesAt(s, 8, "CMX1") && HasBytesAt(s, 20, "{Corel Binary Meta File}")) return 13;
  for (size_t i = 4; i < std::size(FORMS); ++i) {
    if (HasTextAtIgnoringCase(s, 8, FORMS[i].form) && HasTextAtIgnoringCase(s, 12, FORMS[i].firstChunk)) {
      return FORMS[i].type;
    }
  }
  return 54;
}

constexpr int64_t RIFF_HEADER_SIZE = 12;
// Top-level chunks of real files are few (a WAV has two to five, an AVI a handful of lists);
// a walk that needs more than this is not on a RIFF file.
constexpr int32_t MAX_TOP_CHUNKS = 4096;

bool IsChunkIdByte(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Walks the top-level chunks (id of four printable characters, 32-bit size, data padded to an
// even length) from the form type to `claimedEnd`. The RIFF size is confirmed when the walk
// lands on it; a writer that leaves the last odd chunk unpadded, or pads it without counting
// the pad, lands one byte off. Returns the confirmed end, or 0.
int64_t ConfirmedEnd(ByteWindowReader& reader, int64_t claimedEnd) {
  int64_t pos = RIFF_HEADER_SIZE;
  for (int32_t i = 0; i < MAX_TOP_CHUNKS && pos < claimedEnd; ++i) {
    if (pos + 8 > claimedEnd) return 0;
    const std::optional<ByteSpan> h = WindowSpan(reader, pos, 8);
    if (!h) return 0;
    for (size_t k = 0; k < 4; ++k) {
      if (!IsChunkIdByte((*h)[k])) return 0;
    }
    const int64_t size = ReadLE32(*h, 4).value_or(0);
    pos += 8 + size + (size & 1);
  }
  if (pos == claimedEnd) return claimedEnd;
  // The last chunk is odd and its pad byte is not counted: the pad is part of the file when it
  // is there, but the RIFF size is what readers trust.
  if (pos == claimedEnd + 1) return claimedEnd;
  return 0;
}

}  // namespace

FileRIFFAnalyser::FileRIFFAnalyser() { typeId = 54; }

void FileRIFFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("RIFF"), this);
}

int32_t FileRIFFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  info.typeId = FormType(s);
  return 1;
}

// The RIFF size (32-bit at 4, counting from 8) gives the length, but a sector that merely
// begins "RIFF" would give any length up to 4 GiB: the length is taken only when the chunk
// walk confirms it and the file lies on the device.
int32_t FileRIFFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const std::optional<ByteSpan> h = WindowSpan(reader, 0, static_cast<int32_t>(RIFF_HEADER_SIZE));
  if (!h) return 0;
  const int64_t claimedEnd = static_cast<int64_t>(ReadLE32(*h, 4).value_or(0)) + 8;
  if (claimedEnd > BytesToDeviceEnd(device, info.startSector)) return 0;
  info.length = ConfirmedEnd(reader, claimedEnd);
  if (info.typeId == 62) {
    // A recording may lie in pieces: its chunk walk then either confirms the size with other
    // files' bytes inside the data, or fails where a chunk after the data should be.
    const int64_t measured = info.length;
    info.length = claimedEnd;
    FollowWavePieces(info, device, RawPieceSearch());
    if (info.pieces.empty()) info.length = measured;
  }
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& RiffFamily() {
  static constexpr RawTypeDecl types[] = {
      {7, RawCategory::Multimedia, 4, u"Audio Video Interleave file(.avi)", u"AVI", 113},
      {62, RawCategory::Multimedia, 10, u"WAVE Multimedia file(.wav)", u"WAV", 119},
      {10, RawCategory::Graphics, 4, u"COREL Draw file(.cdr)", u"CDR", 125},
      {13, RawCategory::Graphics, 5, u"Corel Draw Vector Image file(.cmx)", u"CMX", 127},
      {RAW_TYPE_WEBP, RawCategory::Graphics, 25, u"WebP image(.webp)", u"WEBP", 0},
      {3, RawCategory::Unlisted, 0, u"RIFF animated cursor", u""},
      {12, RawCategory::Unlisted, 0, u"RIFF CARC", u""},
      {16, RawCategory::Unlisted, 0, u"RIFF CSL2", u""},
      {54, RawCategory::Unlisted, 0, u"RIFF of another form", u""},
  };
  static constexpr int32_t served0[] = {3, 7, 10, 12, 13, 16, 54, 62, RAW_TYPE_WEBP};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileRIFFAnalyser>, 54, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"riff", types, analysers};
  return family;
}

}  // namespace velmora
