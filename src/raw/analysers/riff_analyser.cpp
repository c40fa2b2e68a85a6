#include "raw/analysers/riff_analyser.h"

#include <string_view>

#include "raw/analysers/analyser_util.h"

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
    {"WAVE", "fmt ", 62}, {"AVI ", "LIST", 7},  {"ACON", "LIST", 3},  {"ACON", "anih", 3},
    {"CARC", "vrsn", 12}, {"CSL2", "vrsn", 16}, {"CDR7", "vrsn", 10}, {"CDR8", "vrsn", 10},
    {"CDR9", "vrsn", 10}, {"CDRA", "vrsn", 10}, {"CDRB", "vrsn", 10}, {"CDRC", "vrsn", 10},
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

}  // namespace

FileRIFFAnalyser::FileRIFFAnalyser() { typeId = 54; }

void FileRIFFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("RIFF"), this);
}

int32_t FileRIFFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  info.typeId = FormType(s);
  info.length = static_cast<int64_t>(ReadLE32(s, 4).value_or(0)) + 8;
  return 1;
}

}  // namespace velmora
