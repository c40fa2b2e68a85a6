/*
 * Turns a carved file's record into properties, with byte lengths converted to sector runs, and
 * gives folders a placeholder run.
 */
#include "raw/raw_file_properties.h"

#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

namespace {

// nameLength is one byte and counts the terminator.
constexpr size_t kMaxNameCharacters = 254;

}  // namespace

CRAWFileProperties::~CRAWFileProperties() = default;

int32_t CRAWFileProperties::SetMark(uint8_t value) {
  mark = value;
  return 1;
}

void CRAWFileProperties::SetName(std::u16string_view text) {
  name.assign(text.substr(0, kMaxNameCharacters));
  // At most 254 + 1 = 255, the largest count a uint8_t holds.
  nameLength = static_cast<uint8_t>(name.size() + 1);
}

void CRAWFileProperties::SetFromRecord(const CRawFileInfo& record) {
  size = record.length > 0 ? record.length : 0;
  dataRuns = std::make_unique<CRAWDataRunList>();
  if (record.pieces.empty()) {
    dataRuns->AddRun(DataRun{record.startSector, SectorsForBytes(size)});
    return;
  }
  // The runs follow the pieces' own lengths, while size stays the record's length.
  for (const RawFilePiece& piece : record.pieces)
    dataRuns->AddRun(DataRun{piece.startSector, SectorsForBytes(piece.length)});
}

void CRAWFileProperties::SetFolderRun() {
  dataRuns = std::make_unique<CRAWDataRunList>();
  dataRuns->AddRun(DataRun{SPARSE_RUN, 0});
}

FileTime* CRAWFileProperties::ZeroTime(FileTime* out) {
  if (out != nullptr) *out = 0;
  return out;
}

int64_t SectorsForBytes(int64_t bytes) {
  if (bytes <= 0) return 0;
  // With 512-byte sectors, 1025 bytes give 2 + 1 = 3.
  return bytes / SECTOR_SIZE + (bytes % SECTOR_SIZE != 0 ? 1 : 0);
}

}  // namespace velmora
