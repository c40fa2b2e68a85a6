#include "raw/analysers/eps_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

namespace {

// DOS EPS binary header: C5 D0 D3 C6, then offset and length of the PostScript section
// (4, 8), of a WMF preview (12, 16) and of a TIFF preview (20, 24), and a 16-bit checksum
// (28; FFFF = none). The sections follow one another, so the last one present ends the file.
constexpr size_t PS_OFFSET = 4, PS_LENGTH = 8, WMF_OFFSET = 12, WMF_LENGTH = 16, TIFF_OFFSET = 20,
                 TIFF_LENGTH = 24;

int64_t Field(ByteSpan s, size_t offset) { return ReadLE32(s, offset).value_or(0); }

}  // namespace

FileEPSAnalyser::FileEPSAnalyser() { typeId = 24; }

void FileEPSAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xC5\xD0\xD3\xC6"), this);
}

int32_t FileEPSAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // No checksum, followed by what starts the PostScript section ("%!" or nothing yet) or a
  // TIFF preview placed first ("II").
  if (HasTextAtIgnoringCase(s, 28, "\xFF\xFF%!") || HasBytesAt(s, 28, SignatureBytes("\xFF\xFF\0\0"))) {
    info.length = Field(s, WMF_OFFSET) + Field(s, WMF_LENGTH) + Field(s, TIFF_OFFSET) + Field(s, TIFF_LENGTH);
  } else if (HasTextAtIgnoringCase(s, 28, "\xFF\xFFII")) {
    info.length = Field(s, PS_OFFSET) + Field(s, PS_LENGTH);
  } else {
    return 0;
  }
  info.typeId = 24;
  return 1;
}

}  // namespace velmora
