// Evidence from the content of three metafiles: $LogFile (record 2), $AttrDef (record 4) and
// $UpCase (record 10). A collector keeps the metafile's records that the scan met (with their
// data runs) and the sectors where content of that metafile was seen; for a candidate volume
// it finds the volume's record and counts how many sectors of its data were seen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "filetree/data_run.h"

namespace velmora {

inline constexpr size_t METAFILE_COLLECTOR_LIMIT = 500000;

struct MetafileRecord {
  int64_t sector = 0;
  int32_t sectorsPerCluster = 0;  // from the record's own data attribute; 0 unknown
  std::vector<DataRun> runs;
};

struct MetafileCount {
  int64_t recordSector = -1;  // -1: no record of the candidate
  uint64_t sectorsSeen = 0;
};

class NtfsMetafileCollector {
 public:
  // `recordOffset`: sectors from the MFT's start to the record (2 sectors a record);
  // `sectorsPerNote`: sectors one content note stands for (8 for a 4 KiB log page).
  NtfsMetafileCollector(int64_t recordOffset, int64_t sectorsPerNote);

  void AddRecord(MetafileRecord record);
  // Sectors come in ascending order; notes beyond the limit are dropped.
  void NoteContent(int64_t sector);

  const std::vector<MetafileRecord>& Records() const { return records_; }
  const std::vector<int64_t>& Notes() const { return notes_; }

  // The candidate's record: at mftStart + recordOffset when the MFT start is known (-1 when
  // not), else the first record inside [start, start + sectorCount). The sectors counted are
  // the notes inside that record's runs, taken relative to `start` with the candidate's
  // cluster size.
  MetafileCount Count(int64_t start, int64_t sectorCount, int32_t sectorsPerCluster, int64_t mftStart) const;

 private:
  const MetafileRecord* RecordOf(int64_t start, int64_t sectorCount, int64_t mftStart) const;
  uint64_t NotesIn(int64_t first, int64_t end) const;

  int64_t recordOffset_;
  int64_t sectorsPerNote_;
  std::vector<MetafileRecord> records_;
  std::vector<int64_t> notes_;
};

// The $LogFile restart-page test: 4096 bytes, "RSTR", the UTF-16 text "NTFS" at 144, and the
// tail of every sector still holding the update sequence number (the page as written).
bool IsLogFileRestartPage(std::span<const uint8_t> bytes);
// Whether the sector starts a 4 KiB page of the log ("RSTR" or "RCRD").
bool IsLogFilePageStart(std::span<const uint8_t> sector);

}  // namespace velmora
