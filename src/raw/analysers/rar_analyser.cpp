#include "raw/analysers/rar_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

// Every block starts with a 7-byte base header: CRC (16-bit), type (byte at 2), flags
// (16-bit at 3), header size (16-bit at 5). The 7-byte marker block "Rar!" 1A 07 00 comes
// first, so the main header starts at 7.
constexpr int64_t MARKER_SIZE = 7;
constexpr int32_t BASE_HEADER_SIZE = 7;
constexpr size_t BLOCK_TYPE = 2;
constexpr size_t BLOCK_HEADER_SIZE = 5;
constexpr size_t BLOCK_DATA_SIZE = 7;  // 32-bit (16-bit for old comments) size of the data after the header

constexpr uint8_t TYPE_MAIN = 0x73;         // archive header
constexpr uint8_t TYPE_FILE = 0x74;         // file header, then the packed data
constexpr uint8_t TYPE_OLD_COMMENT = 0x75;  // comment with a 16-bit data size
constexpr uint8_t TYPE_OLD_AUTHENTICITY = 0x76;
constexpr uint8_t TYPE_OLD_SUBBLOCK = 0x77;
constexpr uint8_t TYPE_OLD_RECOVERY = 0x78;
constexpr uint8_t TYPE_SERVICE = 0x7A;         // service header (comment, recovery record ...)
constexpr uint8_t TYPE_END_OF_ARCHIVE = 0x7B;  // counted as a block only when it has data

// File header fields after the base header.
constexpr size_t FILE_PACKED_SIZE = 7;
constexpr size_t FILE_UNPACKED_SIZE = 11;
constexpr size_t FILE_HOST_OS = 15;
constexpr int32_t FILE_FIELDS_SIZE = 16;
constexpr uint8_t HOST_OS_COUNT = 5;  // MS-DOS, OS/2, Windows, Unix, Mac OS
constexpr size_t SUBBLOCK_CHECK_BYTE = 13;
constexpr int32_t MIN_LONG_HEADER = 10;

// The end-of-archive block of RAR 2.9 to 4: CRC 3DC4, type 7B, flags 4000, size 7.
constexpr uint8_t END_OF_ARCHIVE[] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

uint32_t Field32(ByteSpan s, size_t at) { return ReadLE32(s, at).value_or(0); }

// The size of the block at `pos` with its data, or 0 when there is no valid block there.
int64_t BlockSize(ByteWindowReader& reader, int64_t pos) {
  const std::optional<ByteSpan> base = WindowSpan(reader, pos, BASE_HEADER_SIZE);
  if (!base) return 0;
  const uint8_t type = ReadU8(*base, BLOCK_TYPE).value_or(0);
  const int64_t headerSize = ReadLE16(*base, BLOCK_HEADER_SIZE).value_or(0);
  if (headerSize < BASE_HEADER_SIZE) return 0;
  switch (type) {
    case TYPE_MAIN:
      return headerSize >= MIN_LONG_HEADER ? headerSize : 0;
    case TYPE_FILE: {
      const std::optional<ByteSpan> f = WindowSpan(reader, pos, FILE_FIELDS_SIZE);
      if (!f) return 0;
      const uint32_t packed = Field32(*f, FILE_PACKED_SIZE);
      if (Field32(*f, FILE_UNPACKED_SIZE) < packed ||
          ReadU8(*f, FILE_HOST_OS).value_or(0xFF) >= HOST_OS_COUNT) {
        return 0;
      }
      return headerSize + packed;
    }
    case TYPE_OLD_COMMENT: {
      const std::optional<ByteSpan> c = WindowSpan(reader, pos, BASE_HEADER_SIZE + 2);
      if (!c) return 0;
      return headerSize + ReadLE16(*c, BLOCK_DATA_SIZE).value_or(0);
    }
    case TYPE_OLD_AUTHENTICITY:
      return headerSize;
    case TYPE_OLD_SUBBLOCK: {
      const std::optional<ByteSpan> s = WindowSpan(reader, pos, SUBBLOCK_CHECK_BYTE + 1);
      if (!s || ReadU8(*s, SUBBLOCK_CHECK_BYTE) != 0) return 0;
      return headerSize + Field32(*s, BLOCK_DATA_SIZE);
    }
    case TYPE_OLD_RECOVERY:
    case TYPE_SERVICE:
    case TYPE_END_OF_ARCHIVE: {
      if (headerSize < MIN_LONG_HEADER) return 0;
      const std::optional<ByteSpan> s = WindowSpan(reader, pos, BASE_HEADER_SIZE + 4);
      if (!s) return 0;
      return headerSize + Field32(*s, BLOCK_DATA_SIZE);
    }
    default:
      return 0;
  }
}

bool Readable(ByteWindowReader& reader, int64_t pos) { return reader.GetBytes(pos, 1) != nullptr; }

}  // namespace

FileRARAnalyser::FileRARAnalyser() { typeId = 53; }

void FileRARAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("Rar!\x1A\x07\0"), this);
}

int32_t FileRARAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 53;
  return 1;
}

// The archive is the unbroken run of valid blocks from the block after the marker on (the
// main header), with the end-of-archive block when one follows. Each block's bytes after the previous one
// must be on the device: a block whose data runs past the device's end loses the whole archive.
int32_t FileRARAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  const int64_t mainSize = BlockSize(reader, MARKER_SIZE);
  if (mainSize == 0) return 0;
  int64_t pos = MARKER_SIZE + mainSize;
  if (!Readable(reader, pos)) return 0;
  while (true) {
    const int64_t size = BlockSize(reader, pos);
    if (size == 0) break;
    pos += size;
    if (pos > limit) break;
    if (!Readable(reader, pos)) return 0;
  }
  const std::optional<ByteSpan> end = WindowSpan(reader, pos, sizeof(END_OF_ARCHIVE));
  if (end && BytesEqual(*end, 0, ByteSpan(END_OF_ARCHIVE))) pos += sizeof(END_OF_ARCHIVE);
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& RarFamily() {
  static constexpr RawTypeDecl types[] = {
      {53, RawCategory::Archives, 3, u"RAR compression file(.rar)", u"RAR", 165},
  };
  static constexpr int32_t served0[] = {53};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileRARAnalyser>, 53, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"rar", types, analysers};
  return family;
}

}  // namespace velmora
