// SQLite write-ahead logs (the "-wal" file beside a database in WAL mode).
#pragma once

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_SQLITE_WAL = 109;

// FileSQLiteWALAnalyser: own type 109.
class FileSQLiteWALAnalyser : public IRawFileAnalyser {
 public:
  FileSQLiteWALAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

}  // namespace velmora
