#include "raw/analysers/sqlite_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/sqlite_wal_analyser.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

// The database header (all big-endian): "SQLite format 3" and a zero byte, the page size
// at 16 (a power of two from 512 to 32768, or 1 for 65536), the file change counter at 24,
// the database size in pages at 28, and at 92 the change counter value for which that size
// is valid. Writers before 3.7.0 did not keep the size; where the two counters differ (or the
// size is 0) the header does not prove the length, and the file is claimed without one.
constexpr size_t PAGE_SIZE_AT = 16;
constexpr size_t WRITE_VERSION_AT = 18;
constexpr size_t READ_VERSION_AT = 19;
constexpr size_t CHANGE_COUNTER_AT = 24;
constexpr size_t PAGE_COUNT_AT = 28;
constexpr size_t VALID_FOR_AT = 92;

std::optional<int64_t> PageSize(ByteSpan s) {
  const auto raw = ReadBE16(s, PAGE_SIZE_AT);
  if (!raw) return std::nullopt;
  if (*raw == 1) return 65536;
  if (*raw < 512 || (*raw & (*raw - 1)) != 0) return std::nullopt;
  return *raw;
}

}  // namespace

FileSQLiteAnalyser::FileSQLiteAnalyser() { typeId = RAW_TYPE_SQLITE; }

void FileSQLiteAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("SQLite format 3\0"), this);
}

int32_t FileSQLiteAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // Write and read versions are 1 (rollback journal) or 2 (write-ahead log).
  if (!PageSize(s) || s[WRITE_VERSION_AT] < 1 || s[WRITE_VERSION_AT] > 2 || s[READ_VERSION_AT] < 1 ||
      s[READ_VERSION_AT] > 2)
    return 0;
  info.typeId = RAW_TYPE_SQLITE;
  const uint32_t pages = ReadBE32(s, PAGE_COUNT_AT).value_or(0);
  if (pages != 0 && ReadBE32(s, CHANGE_COUNTER_AT) == ReadBE32(s, VALID_FOR_AT))
    info.length = static_cast<int64_t>(pages) * *PageSize(s);
  return 1;
}

// The header alone tells the length (CheckHeader); without a proven page count nothing does.
int32_t FileSQLiteAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  if (info.length > 0) info.length = CutAtDeviceEnd(info.length, device, info.startSector);
  return info.length > 0 ? 1 : 0;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& SqliteFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_SQLITE, RawCategory::Databases, 3, u"SQLite database(.sqlite/.db)", u"SQLITE", 0},
      {RAW_TYPE_SQLITE_WAL, RawCategory::Databases, 4, u"SQLite write-ahead log(.wal)", u"WAL", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_SQLITE};
  static constexpr int32_t served1[] = {RAW_TYPE_SQLITE_WAL};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileSQLiteAnalyser>, RAW_TYPE_SQLITE, served0, std::span<const int32_t>{}},
      {MakeRawAnalyser<FileSQLiteWALAnalyser>, RAW_TYPE_SQLITE_WAL, served1, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"sqlite", types, analysers};
  return family;
}

}  // namespace velmora
