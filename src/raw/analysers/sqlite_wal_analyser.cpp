#include "raw/analysers/sqlite_wal_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// The 32-byte WAL header (big-endian): magic 377F0682 or 377F0683 (the checksums' byte
// order), the format version 3007000, the database page size at 8, the checkpoint sequence
// at 12, two salts at 16 and 20 and a checksum. Frames follow: a 24-byte frame header (page
// number, the database size after a commit or 0, the two salts, a checksum) and one page.
// Frames of the current log carry the header's salts; a log that was restarted keeps older
// frames with other salts behind them, which no reader uses, so the log ends at the last
// frame with the header's salts.
constexpr int64_t WAL_HEADER = 32;
constexpr int64_t FRAME_HEADER = 24;
constexpr uint32_t FORMAT_VERSION = 3007000;
constexpr int64_t MAX_FRAMES = 1'000'000;

bool IsMagic(uint32_t magic) { return magic == 0x377F0682u || magic == 0x377F0683u; }

bool IsPageSize(uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

}  // namespace

FileSQLiteWALAnalyser::FileSQLiteWALAnalyser() { typeId = RAW_TYPE_SQLITE_WAL; }

void FileSQLiteWALAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x37\x7F\x06\x82"), this);
  AddSignature(table, SignatureBytes("\x37\x7F\x06\x83"), this);
}

int32_t FileSQLiteWALAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!IsMagic(ReadBE32(s, 0).value_or(0)) || ReadBE32(s, 4) != FORMAT_VERSION ||
      !IsPageSize(ReadBE32(s, 8).value_or(0)))
    return 0;
  info.typeId = RAW_TYPE_SQLITE_WAL;
  return 1;
}

// Frame by frame while the frames carry the header's salts; a log of its header alone is
// not taken for a file.
int32_t FileSQLiteWALAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* h = reader.GetBytes(0, static_cast<int32_t>(WAL_HEADER));
  if (h == nullptr) return 0;
  const ByteSpan header(h, static_cast<size_t>(WAL_HEADER));
  const int64_t page = ReadBE32(header, 8).value_or(0);
  const uint32_t salt1 = ReadBE32(header, 16).value_or(0);
  const uint32_t salt2 = ReadBE32(header, 20).value_or(0);
  if (!IsPageSize(static_cast<uint32_t>(page))) return 0;
  int64_t pos = WAL_HEADER;
  for (int64_t n = 0; n < MAX_FRAMES; ++n) {
    const uint8_t* f = reader.GetBytes(pos, static_cast<int32_t>(FRAME_HEADER));
    if (f == nullptr) break;
    const ByteSpan frame(f, static_cast<size_t>(FRAME_HEADER));
    if (ReadBE32(frame, 0).value_or(0) == 0 || ReadBE32(frame, 8) != salt1 || ReadBE32(frame, 12) != salt2)
      break;
    // The frame's page must be whole on the device.
    if (reader.GetBytes(pos + FRAME_HEADER + page - 1, 1) == nullptr) break;
    pos += FRAME_HEADER + page;
  }
  if (pos == WAL_HEADER) return 0;
  info.length = pos;
  return 1;
}

}  // namespace velmora
