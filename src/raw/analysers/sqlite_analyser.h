// SQLite databases (.sqlite, .db): the 100-byte header's page count and page size. The family
// also carries the write-ahead logs (sqlite_wal_analyser.h).
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_SQLITE = 103;

// FileSQLiteAnalyser: own type 103.
class FileSQLiteAnalyser : public IRawFileAnalyser {
 public:
  FileSQLiteAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& SqliteFamily();

}  // namespace velmora
