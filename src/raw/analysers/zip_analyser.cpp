#include "raw/analysers/zip_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"
#include "raw/byte_window_reader.h"

namespace velmora {

namespace {

// Records follow each other without gaps; each starts with its 32-bit signature.
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr uint32_t END_RECORD_SIGNATURE = 0x06054B50;

// Local file header (30 bytes, then name, extra field and the member's data).
constexpr int32_t LOCAL_HEADER_SIZE = 30;
constexpr size_t LOCAL_METHOD = 8;
constexpr size_t LOCAL_COMPRESSED_SIZE = 18;
constexpr size_t LOCAL_NAME_LENGTH = 26;
constexpr size_t LOCAL_EXTRA_LENGTH = 28;
constexpr uint16_t MAX_METHOD = 10;
constexpr uint16_t MAX_NAME_LENGTH = 1040;

// Central directory header (46 bytes, then name, extra field and comment).
constexpr int32_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t CENTRAL_NAME_LENGTH = 28;
constexpr size_t CENTRAL_EXTRA_LENGTH = 30;
constexpr size_t CENTRAL_COMMENT_LENGTH = 32;

// End of central directory record (22 bytes, then the archive comment).
constexpr int32_t END_RECORD_SIZE = 22;
constexpr size_t END_COMMENT_LENGTH = 20;

uint16_t Field16(ByteSpan s, size_t at) { return ReadLE16(s, at).value_or(0); }
uint32_t Field32(ByteSpan s, size_t at) { return ReadLE32(s, at).value_or(0); }

// The size of the local header record at `pos` with its data, or 0 when it is not valid.
int64_t LocalHeaderSize(ByteWindowReader& reader, int64_t pos) {
  const std::optional<ByteSpan> h = WindowSpan(reader, pos, LOCAL_HEADER_SIZE);
  if (!h) return 0;
  const uint16_t nameLength = Field16(*h, LOCAL_NAME_LENGTH);
  if (Field16(*h, LOCAL_METHOD) > MAX_METHOD || nameLength > MAX_NAME_LENGTH) return 0;
  const uint32_t compressed = Field32(*h, LOCAL_COMPRESSED_SIZE);
  // A member written with a data descriptor has sizes 0 here, so the walk sees no data after
  // its header and the archive ends there: streamed archives are carved that short.
  return LOCAL_HEADER_SIZE + nameLength + Field16(*h, LOCAL_EXTRA_LENGTH) + compressed;
}

// The size of the record at `pos`, or 0 when there is no valid record there.
int64_t RecordSize(ByteWindowReader& reader, int64_t pos) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, 4);
  if (!s) return 0;
  const uint32_t signature = Field32(*s, 0);
  if (signature == LOCAL_HEADER_SIGNATURE) return LocalHeaderSize(reader, pos);
  if (signature == CENTRAL_HEADER_SIGNATURE) {
    const std::optional<ByteSpan> c = WindowSpan(reader, pos, CENTRAL_HEADER_SIZE);
    if (!c) return 0;
    return CENTRAL_HEADER_SIZE + Field16(*c, CENTRAL_NAME_LENGTH) + Field16(*c, CENTRAL_EXTRA_LENGTH) +
           Field16(*c, CENTRAL_COMMENT_LENGTH);
  }
  if (signature == END_RECORD_SIGNATURE) {
    const std::optional<ByteSpan> e = WindowSpan(reader, pos, END_RECORD_SIZE);
    if (!e) return 0;
    return END_RECORD_SIZE + Field16(*e, END_COMMENT_LENGTH);
  }
  return 0;
}

}  // namespace

FileZIPAnalyser::FileZIPAnalyser() { typeId = 67; }

void FileZIPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("PK\x03\x04"), this);
}

int32_t FileZIPAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 67;
  return 1;
}

// The archive ends after the last record of an unbroken run from its first local header.
int32_t FileZIPAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  int64_t pos = RecordSize(reader, 0);
  if (pos == 0) return 0;
  while (pos <= limit) {
    const int64_t size = RecordSize(reader, pos);
    if (size == 0) break;
    pos += size;
  }
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

}  // namespace velmora
