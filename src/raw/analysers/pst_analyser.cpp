#include "raw/analysers/pst_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

namespace {

// The PST header: "!BDN", CRC, "SM", then wVer at 10: 14 or 15 for ANSI files (file size
// 32-bit at 168), 23 for Unicode files (file size at 184).
constexpr uint8_t VERSION_ANSI = 14;
constexpr uint8_t VERSION_UNICODE = 23;
constexpr int64_t UNKNOWN_VERSION_LENGTH = 1048576;

}  // namespace

FilePSTAnalyser::FilePSTAnalyser() { typeId = 51; }

void FilePSTAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("!BDN"), this);
}

int32_t FilePSTAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint8_t version = s[10];
  if (version == VERSION_ANSI) {
    info.length = ReadLE32(s, 168).value_or(0);
  } else if (version == VERSION_UNICODE) {
    info.length = ReadLE32(s, 184).value_or(0);
  } else {
    info.length = UNKNOWN_VERSION_LENGTH;
  }
  info.typeId = 51;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& OutlookFamily() {
  static constexpr RawTypeDecl types[] = {
      {51, RawCategory::Email, 2, u"Outlook Email file(.pst)", u"PST", 169},
  };
  static constexpr int32_t served0[] = {51};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FilePSTAnalyser>, 51, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"pst", types, analysers};
  return family;
}

}  // namespace velmora
