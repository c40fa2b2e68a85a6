#include "raw/analysers/dbx_analyser.h"

#include <string_view>

#include "raw/analysers/analyser_util.h"

namespace velmora {

// Outlook Express 5/6 folders start with a 16-byte class id: CF AD 12 FE, then C5 for a
// message folder, C6 for the folder list, C7 for offline data; 30 9D FE 26... is the
// POP3UIDL file. Outlook Express 4 mail ("JMF6") carries the same size field. The file size
// is the 32-bit value at 124.
namespace {

constexpr std::string_view DBX_SIGNATURES[] = {
    {"\xCF\xAD\x12\xFE\xC5\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0", 16},
    {"\xCF\xAD\x12\xFE\xC6\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0", 16},
    {"\xCF\xAD\x12\xFE\xC7\xFD\x74\x6F\x66\xE3\xD1\x11\x9A\x4E\x00\xC0", 16},
    {"\xCF\xAD\x12\xFE\x30\x9D\xFE\x26\x8F\x1A\xD2\x11\xAA\xBF\x00\x60", 16},
    {"JMF6\x03\x00\x10\x00", 8},
};

}  // namespace

FileDBXAnalyser::FileDBXAnalyser() { typeId = 18; }

void FileDBXAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  for (std::string_view signature : DBX_SIGNATURES) AddSignature(table, std::string(signature), this);
}

int32_t FileDBXAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  bool known = false;
  for (std::string_view signature : DBX_SIGNATURES) known = known || HasBytesAt(s, 0, signature);
  if (!known) return 0;
  info.typeId = 18;
  info.length = ReadLE32(s, 124).value_or(0);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& OutlookExpressFamily() {
  static constexpr RawTypeDecl types[] = {
      {18, RawCategory::Email, 1, u"Outlook Express Email file(.dbx)", u"DBX", 168},
  };
  static constexpr int32_t served0[] = {18};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileDBXAnalyser>, 18, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"dbx", types, analysers};
  return family;
}

}  // namespace velmora
