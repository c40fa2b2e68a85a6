#include "raw/analysers/mdb_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Jet databases are a sequence of pages whose first byte is the page type: 0 the database
// definition page, 1 data, 2 table definition, 3 and 4 index, 5 usage bitmap. The first
// page that starts with anything else is taken as the end of the file.
constexpr int64_t PAGE_SIZE = 2048;
constexpr int8_t LAST_PAGE_TYPE = 5;
constexpr int64_t MAX_LENGTH = 104857600;

}  // namespace

FileMDBAnalyser::FileMDBAnalyser() { typeId = 36; }

void FileMDBAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\0\x01\0\0Standard Jet DB\0"), this);
}

int32_t FileMDBAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 36;
  return 1;
}

int32_t FileMDBAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t max = RawMaxFileSize();
  int64_t pos = PAGE_SIZE;
  while (pos < MAX_LENGTH && pos <= max) {
    const uint8_t* pageType = reader.GetBytes(pos, 1);
    if (pageType == nullptr || static_cast<int8_t>(*pageType) > LAST_PAGE_TYPE) break;
    pos += PAGE_SIZE;
  }
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& AccessFamily() {
  static constexpr RawTypeDecl types[] = {
      {36, RawCategory::Databases, 2, u"Access Database file(.mdb)", u"MDB", 171},
  };
  static constexpr int32_t served0[] = {36};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMDBAnalyser>, 36, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mdb", types, analysers};
  return family;
}

}  // namespace velmora
