#include "raw/analysers/zip_analyser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/inflate_end.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Records follow each other without gaps; each starts with its 32-bit signature.
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr uint32_t END_RECORD_SIGNATURE = 0x06054B50;
constexpr uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr uint32_t DIGITAL_SIGNATURE_SIGNATURE = 0x05054B50;
constexpr uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064B50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr uint32_t ARCHIVE_EXTRA_DATA_SIGNATURE = 0x08064B50;

// Local file header (30 bytes, then name, extra field and the member's data).
constexpr int32_t LOCAL_HEADER_SIZE = 30;
constexpr size_t LOCAL_FLAGS = 6;
constexpr size_t LOCAL_METHOD = 8;
constexpr size_t LOCAL_COMPRESSED_SIZE = 18;
constexpr size_t LOCAL_NAME_LENGTH = 26;
constexpr size_t LOCAL_EXTRA_LENGTH = 28;
constexpr uint16_t MAX_NAME_LENGTH = 1040;
// Flag bit 3: the sizes were not known when the header was written (zip to a pipe, Office
// and LibreOffice, jar); they follow the data in a data descriptor.
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t METHOD_DEFLATED = 8;
// A 32-bit size of FFFFFFFF means the real size is in the Zip64 extra field (id 1: original
// size, then compressed size, 64-bit each).
constexpr uint32_t ZIP64_SIZE_MARK = 0xFFFFFFFF;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;

// Data descriptor: optional signature, CRC-32, compressed and original size (32-bit, or
// 64-bit in Zip64 archives).
constexpr int64_t DESCRIPTOR_WITH_SIGNATURE = 16;
constexpr int64_t ZIP64_DESCRIPTOR_WITH_SIGNATURE = 24;
constexpr int64_t DESCRIPTOR_WITHOUT_SIGNATURE = 12;
constexpr int64_t ZIP64_DESCRIPTOR_WITHOUT_SIGNATURE = 20;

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

std::optional<uint32_t> Read32At(ByteWindowReader& reader, int64_t pos) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, 4);
  if (!s) return std::nullopt;
  return Field32(*s, 0);
}

std::optional<uint64_t> Read64At(ByteWindowReader& reader, int64_t pos) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, 8);
  if (!s) return std::nullopt;
  return ReadLE64(*s, 0);
}

bool IsKnownMethod(uint16_t method) {
  // 0 to 20 (stored, deflate, deflate64, bzip2, LZMA …) and 93 to 99 (zstd, MP3, xz, JPEG,
  // WavPack, PPMd, AES).
  return method <= 20 || (method >= 93 && method <= 99);
}

// The compressed size from the Zip64 extra field of the local header at `pos`, or nullopt.
std::optional<uint64_t> Zip64CompressedSize(ByteWindowReader& reader, int64_t extraStart,
                                            uint16_t extraLength) {
  int64_t p = extraStart;
  const int64_t end = extraStart + extraLength;
  while (p + 4 <= end) {
    const std::optional<ByteSpan> h = WindowSpan(reader, p, 4);
    if (!h) return std::nullopt;
    const uint16_t id = Field16(*h, 0);
    const uint16_t size = Field16(*h, 2);
    if (id == ZIP64_EXTRA_ID && size >= 16) return Read64At(reader, p + 4 + 8);
    p += 4 + size;
  }
  return std::nullopt;
}

// The length of the data descriptor at `pos` that closes `dataLength` bytes of member data,
// or 0 when none is there. The descriptor's compressed size must equal the data's length.
int64_t DescriptorAt(ByteWindowReader& reader, int64_t pos, int64_t dataLength) {
  const auto u = static_cast<uint64_t>(dataLength);
  const std::optional<uint32_t> first = Read32At(reader, pos);
  if (!first) return 0;
  if (*first == DESCRIPTOR_SIGNATURE) {
    if (Read32At(reader, pos + 8) == u) return DESCRIPTOR_WITH_SIGNATURE;
    if (Read64At(reader, pos + 8) == u) return ZIP64_DESCRIPTOR_WITH_SIGNATURE;
  }
  if (Read32At(reader, pos + 4) == u) return DESCRIPTOR_WITHOUT_SIGNATURE;
  if (Read64At(reader, pos + 4) == u) return ZIP64_DESCRIPTOR_WITHOUT_SIGNATURE;
  return 0;
}

// Searches from `dataStart` for a signed data descriptor whose compressed size matches its
// own distance from `dataStart`: how a member of unknown size that zlib cannot measure (stored,
// or another method) ends. Returns the offset after the descriptor, or 0.
int64_t SearchDescriptor(ByteWindowReader& reader, int64_t dataStart, int64_t limit) {
  int64_t pos = dataStart;
  while (pos < limit) {
    const WindowRun run = reader.GetRun(pos, static_cast<int32_t>(DESCRIPTOR_WITH_SIGNATURE));
    if (run.count <= 0) return 0;
    for (int64_t i = 0; i < run.count && pos + i < limit; ++i) {
      const uint8_t* b = run.bytes + i;
      if (b[0] != 'P' || b[1] != 'K' || b[2] != 7 || b[3] != 8) continue;
      const ByteSpan d(b, static_cast<size_t>(DESCRIPTOR_WITH_SIGNATURE));
      const auto dataLength = static_cast<uint64_t>(pos + i - dataStart);
      if (Field32(d, 8) == dataLength) return pos + i + DESCRIPTOR_WITH_SIGNATURE;
    }
    pos += run.count;
  }
  return 0;
}

// The size of the local header record at `pos` with its data and descriptor, or 0 when it
// is not valid.
int64_t LocalRecordSize(ByteWindowReader& reader, int64_t pos, int64_t limit) {
  const std::optional<ByteSpan> h = WindowSpan(reader, pos, LOCAL_HEADER_SIZE);
  if (!h) return 0;
  const uint16_t flags = Field16(*h, LOCAL_FLAGS);
  const uint16_t method = Field16(*h, LOCAL_METHOD);
  const uint16_t nameLength = Field16(*h, LOCAL_NAME_LENGTH);
  const uint16_t extraLength = Field16(*h, LOCAL_EXTRA_LENGTH);
  const uint32_t compressed = Field32(*h, LOCAL_COMPRESSED_SIZE);
  if (!IsKnownMethod(method) || nameLength > MAX_NAME_LENGTH) return 0;
  const int64_t dataStart = pos + LOCAL_HEADER_SIZE + nameLength + extraLength;
  const bool descriptorFollows = (flags & FLAG_DATA_DESCRIPTOR) != 0;
  int64_t dataLength = compressed;
  if (compressed == ZIP64_SIZE_MARK) {
    const std::optional<uint64_t> size64 =
        Zip64CompressedSize(reader, pos + LOCAL_HEADER_SIZE + nameLength, extraLength);
    if (!size64 && !descriptorFollows) return 0;
    if (size64 && *size64 > static_cast<uint64_t>(limit)) return 0;
    dataLength = static_cast<int64_t>(size64.value_or(0));
  }
  if (dataLength != 0 || !descriptorFollows) {
    // Some writers fill in the sizes and still add the descriptor that flag bit 3 announces.
    const int64_t end = dataStart + dataLength;
    return end - pos + (descriptorFollows ? DescriptorAt(reader, end, dataLength) : 0);
  }
  // Sizes follow the data. Deflate data says where it ends, so inflating measures it exactly;
  // other methods (and deflate data zlib cannot read) end at the first signed descriptor that
  // fits.
  if (method == METHOD_DEFLATED) {
    // The descriptor after the data holds the CRC-32 of the inflated bytes (after its own
    // signature, when it has one), which lets the faster inflater's answer be checked.
    const StoredCrc descriptorCrc = [&reader](int64_t end) -> std::optional<uint32_t> {
      const std::optional<uint32_t> first = Read32At(reader, end);
      if (first == DESCRIPTOR_SIGNATURE) return Read32At(reader, end + 4);
      return first;
    };
    const InflateResult data = InflateToEnd(reader, dataStart, DeflateWrapping::Raw, limit,
                                            static_cast<uint64_t>(limit) * 16, descriptorCrc);
    if (data.status == InflateStatus::Ended) {
      const int64_t descriptor = DescriptorAt(reader, data.end, data.end - dataStart);
      if (descriptor != 0) return data.end + descriptor - pos;
    }
  }
  const int64_t end = SearchDescriptor(reader, dataStart, limit);
  return end == 0 ? 0 : end - pos;
}

enum class RecordKind { None, Member, EndRecord };

struct Record {
  RecordKind kind = RecordKind::None;
  int64_t size = 0;
};

// The record at `pos`: its kind and size.
Record RecordAt(ByteWindowReader& reader, int64_t pos, int64_t limit) {
  const std::optional<uint32_t> signature = Read32At(reader, pos);
  if (!signature) return {};
  auto member = [](int64_t size) { return size > 0 ? Record{RecordKind::Member, size} : Record{}; };
  switch (*signature) {
    case LOCAL_HEADER_SIGNATURE:
      return member(LocalRecordSize(reader, pos, limit));
    case CENTRAL_HEADER_SIGNATURE: {
      const std::optional<ByteSpan> c = WindowSpan(reader, pos, CENTRAL_HEADER_SIZE);
      if (!c) return {};
      return member(CENTRAL_HEADER_SIZE + Field16(*c, CENTRAL_NAME_LENGTH) +
                    Field16(*c, CENTRAL_EXTRA_LENGTH) + Field16(*c, CENTRAL_COMMENT_LENGTH));
    }
    case DIGITAL_SIGNATURE_SIGNATURE: {
      const std::optional<ByteSpan> d = WindowSpan(reader, pos, 6);
      if (!d) return {};
      return member(6 + Field16(*d, 4));
    }
    case ZIP64_END_RECORD_SIGNATURE: {
      // Size of the rest of the record (64-bit at 4), counted from byte 12.
      const std::optional<uint64_t> rest = Read64At(reader, pos + 4);
      if (!rest || *rest > static_cast<uint64_t>(limit)) return {};
      return member(12 + static_cast<int64_t>(*rest));
    }
    case ZIP64_LOCATOR_SIGNATURE:
      return member(20);
    case ARCHIVE_EXTRA_DATA_SIGNATURE: {
      const std::optional<uint32_t> length = Read32At(reader, pos + 4);
      if (!length) return {};
      return member(8 + static_cast<int64_t>(*length));
    }
    case END_RECORD_SIGNATURE: {
      const std::optional<ByteSpan> e = WindowSpan(reader, pos, END_RECORD_SIZE);
      if (!e) return {};
      return Record{RecordKind::EndRecord, END_RECORD_SIZE + Field16(*e, END_COMMENT_LENGTH)};
    }
    default:
      return {};
  }
}

// ZIP-based documents. OpenDocument and EPUB files store their media type, uncompressed, as
// the first member "mimetype"; Office Open XML files hold "[Content_Types].xml" and keep
// their parts below a folder named after the application.
struct MimeName {
  std::string_view mimeType;
  int32_t type;
};

constexpr MimeName MIME_TYPES[] = {
    {"application/epub+zip", RAW_TYPE_EPUB},
    {"application/vnd.oasis.opendocument.text", RAW_TYPE_ODT},
    {"application/vnd.oasis.opendocument.spreadsheet", RAW_TYPE_ODS},
    {"application/vnd.oasis.opendocument.presentation", RAW_TYPE_ODP},
};

constexpr std::string_view MIMETYPE_MEMBER = "mimetype";

// The type a first sector names by its "mimetype" member, or 0.
int32_t MimeTypeOf(ByteSpan s) {
  const uint16_t nameLength = Field16(s, LOCAL_NAME_LENGTH);
  if (nameLength != MIMETYPE_MEMBER.size() || !HasBytesAt(s, LOCAL_HEADER_SIZE, MIMETYPE_MEMBER)) return 0;
  const size_t data = LOCAL_HEADER_SIZE + nameLength + Field16(s, LOCAL_EXTRA_LENGTH);
  const uint32_t size = Field32(s, LOCAL_COMPRESSED_SIZE);
  for (const MimeName& m : MIME_TYPES) {
    // The stored text is the media type alone, without a line break.
    if (size == m.mimeType.size() && HasBytesAt(s, data, m.mimeType)) return m.type;
  }
  return 0;
}

// What the member names seen so far tell of an Office Open XML package, a Java archive (its
// manifest "META-INF/MANIFEST.MF") or an Android package (its binary "AndroidManifest.xml"
// and compiled "classes.dex"; signed packages hold the Java manifest too).
struct PackageParts {
  bool contentTypes = false;
  int32_t application = 0;  // the type its part folder names, 0 when none seen yet
  bool javaManifest = false;
  bool androidManifest = false;
  bool dalvikCode = false;

  void Note(ByteSpan name) {
    const auto is = [&](std::string_view member) {
      return name.size() == member.size() && HasBytesAt(name, 0, member);
    };
    if (is("META-INF/MANIFEST.MF")) javaManifest = true;
    if (is("AndroidManifest.xml")) androidManifest = true;
    if (is("classes.dex")) dalvikCode = true;
    if (is("[Content_Types].xml")) contentTypes = true;
    if (application != 0) return;
    if (HasBytesAt(name, 0, "word/")) application = RAW_TYPE_DOCX;
    if (HasBytesAt(name, 0, "xl/")) application = RAW_TYPE_XLSX;
    if (HasBytesAt(name, 0, "ppt/")) application = RAW_TYPE_PPTX;
  }
  int32_t Type() const {
    if (contentTypes && application != 0) return application;
    if (androidManifest && dalvikCode) return RAW_TYPE_APK;
    return javaManifest ? RAW_TYPE_JAR : 0;
  }
};

// The name of the local or central header at `pos` (up to 64 bytes of it), for PackageParts.
std::optional<ByteSpan> MemberName(ByteWindowReader& reader, int64_t pos, uint32_t signature) {
  const bool local = signature == LOCAL_HEADER_SIGNATURE;
  const int32_t header = local ? LOCAL_HEADER_SIZE : CENTRAL_HEADER_SIZE;
  const std::optional<ByteSpan> h = WindowSpan(reader, pos, header);
  if (!h) return std::nullopt;
  const uint16_t length = Field16(*h, local ? LOCAL_NAME_LENGTH : CENTRAL_NAME_LENGTH);
  return WindowSpan(reader, pos + header, std::min<int32_t>(length, 64));
}

// Where the end record (at `endPos`) or the Zip64 end record it defers to says the central
// directory begins, counted from the archive's first byte; nullopt when unreadable.
std::optional<int64_t> RecordedCentralStart(ByteWindowReader& reader, int64_t endPos,
                                            std::optional<int64_t> zip64End) {
  const std::optional<uint32_t> offset = Read32At(reader, endPos + 16);
  if (!offset) return std::nullopt;
  if (*offset != ZIP64_SIZE_MARK) return static_cast<int64_t>(*offset);
  if (!zip64End) return std::nullopt;
  const std::optional<uint64_t> offset64 = Read64At(reader, *zip64End + 48);
  if (!offset64 || *offset64 > (uint64_t{1} << 62)) return std::nullopt;
  return static_cast<int64_t>(*offset64);
}

}  // namespace

FileZIPAnalyser::FileZIPAnalyser() { typeId = 67; }

void FileZIPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("PK\x03\x04"), this);
}

int32_t FileZIPAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const int32_t document = MimeTypeOf(SectorSpan(sector));
  info.typeId = document != 0 ? document : 67;
  return 1;
}

// The archive is its records in a row: local headers with their data (and data descriptors),
// the central directory, the Zip64 records, and the end record with the archive comment,
// which closes it. A run broken before the end record keeps the records it proved.
int32_t FileZIPAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  const Record first = RecordAt(reader, 0, limit);
  if (first.kind != RecordKind::Member) return 0;
  PackageParts parts;
  if (const auto name = MemberName(reader, 0, LOCAL_HEADER_SIGNATURE)) parts.Note(*name);
  int64_t pos = first.size;
  std::optional<int64_t> centralStart, zip64End;
  while (pos <= limit) {
    const std::optional<uint32_t> signature = Read32At(reader, pos);
    if (signature == LOCAL_HEADER_SIGNATURE) {
      if (const auto name = MemberName(reader, pos, *signature)) parts.Note(*name);
    } else if (signature == CENTRAL_HEADER_SIGNATURE) {
      if (!centralStart) centralStart = pos;
    } else if (signature == ZIP64_END_RECORD_SIGNATURE) {
      zip64End = pos;
    }
    const Record record = RecordAt(reader, pos, limit);
    if (record.kind == RecordKind::None) break;
    if (record.kind == RecordKind::EndRecord) {
      // A member of a larger archive that happens to start a sector walks to that archive's
      // end record, which places the central directory further from the archive's start
      // than it lies from this member: not a file of its own (claimed, not listed).
      const std::optional<int64_t> recorded = RecordedCentralStart(reader, pos, zip64End);
      if (centralStart && recorded && *recorded > *centralStart) return 0;
    }
    pos += record.size;
    if (record.kind == RecordKind::EndRecord) break;
  }
  if (info.typeId == 67 && parts.Type() != 0) info.typeId = parts.Type();
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& ZipFamily() {
  static constexpr RawTypeDecl types[] = {
      {67, RawCategory::Archives, 5, u"Zip compression file(.zip)", u"ZIP", 167},
      {RAW_TYPE_EPUB, RawCategory::Documents, 13, u"EPUB e-book(.epub)", u"EPUB", 0},
      {RAW_TYPE_ODT, RawCategory::Documents, 14, u"OpenDocument text(.odt)", u"ODT", 0},
      {RAW_TYPE_ODS, RawCategory::Documents, 15, u"OpenDocument spreadsheet(.ods)", u"ODS", 0},
      {RAW_TYPE_ODP, RawCategory::Documents, 16, u"OpenDocument presentation(.odp)", u"ODP", 0},
      {RAW_TYPE_DOCX, RawCategory::Documents, 17, u"Word document(.docx)", u"DOCX", 0},
      {RAW_TYPE_XLSX, RawCategory::Documents, 18, u"Excel workbook(.xlsx)", u"XLSX", 0},
      {RAW_TYPE_PPTX, RawCategory::Documents, 19, u"PowerPoint presentation(.pptx)", u"PPTX", 0},
      {RAW_TYPE_JAR, RawCategory::Archives, 9, u"Java archive(.jar)", u"JAR", 0},
      {RAW_TYPE_APK, RawCategory::Archives, 10, u"Android package(.apk)", u"APK", 0},
  };
  static constexpr int32_t served0[] = {67,           RAW_TYPE_EPUB, RAW_TYPE_ODT,  RAW_TYPE_ODS,
                                        RAW_TYPE_ODP, RAW_TYPE_DOCX, RAW_TYPE_XLSX, RAW_TYPE_PPTX,
                                        RAW_TYPE_JAR, RAW_TYPE_APK};
  static constexpr RawAnalyserDecl analysers[] = {{MakeRawAnalyser<FileZIPAnalyser>, 67, served0, served0}};
  static constexpr RawAnalyserFamily family{"zip", types, analysers};
  return family;
}

}  // namespace velmora
