/*
 * Turns a finished or interrupted scan into one block of bytes and back. Encoding fills one writer
 * per section, then lays the sections out behind a short header, each with its tag, length and
 * CRC. Decoding first checks that frame from end to end and only then reads values, handing each
 * section to the reader function that mirrors its writer. Those pairs must name the same fields in
 * the same order and width, since the bytes carry no field names. The source section is read first
 * because its sector count is the limit for positions in later ones.
 */
#include "app/scan_session_data.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

#include "scan/session_codec.h"
#include "scanners/exfat/exfat_searched_partition_info.h"
#include "scanners/fat/fat_searched_partition_info.h"
#include "scanners/ntfs/searched_ntfs_partition_info.h"

namespace velmora {
namespace {

// These eight bytes open the block and are compared before anything else is read, so a foreign
// file is turned away without its numbers being used.
constexpr char kMagic[8] = {'V', 'E', 'L', 'M', 'S', 'C', 'A', 'N'};
// 8 bytes of magic and three 32-bit numbers: 8 + 4 + 4 + 4 = 20.
constexpr size_t kHeaderBytes = 20;       // magic, version, section count, header CRC
// A 4-byte tag, a 64-bit length and a 32-bit CRC: 4 + 8 + 4 = 16.
constexpr size_t kSectionHeadBytes = 16;  // tag, payload length, payload CRC
// The most RAW type ids ReadOptions takes; exactly 65536 still passes.
constexpr size_t kMaxTypeIds = 65536;
constexpr int32_t kMaxFileSystemType = 9;  // BitLocker, the highest FileSystemType

// The sections, in the order every file holds them.
constexpr std::array<const char*, 7> kSectionTags = {"SRCE", "OPTS", "PROG", "CAND", "RAWF", "UNRD", "CTRL"};

// Candidate record kinds.
enum CandidateKind : uint8_t { kNtfs = 0, kFat = 1, kExFat = 2, kBase = 3 };

// Feeds zlib at most 1 GiB at a time and carries the running CRC from piece to piece, which gives
// the same value as one call over the whole span. A span of 2.5 GiB takes three rounds: 1, 1 and
// 0.5 GiB. An empty span skips the loop and gives 0.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length; sections of more than 4 GiB go in pieces.
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t piece = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<uint32_t>(crc);
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. DecodeScanSession reads these numbers
// with SessionReader::U32, so both must keep the same byte order.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(SessionWriter& w, const std::string& text) {
  w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string GetText(SessionReader& r) {
  const auto bytes = r.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// --- sections -------------------------------------------------------------------------

void WriteSource(SessionWriter& w, const SourceIdentity& s) {
  w.I64(s.sectors);
  PutText(w, s.model);
  PutText(w, s.serial);
  // The hash goes out without a length, because both sides loop over the same fixed-size member.
  // Changing that member's size changes the layout of the section.
  for (uint8_t b : s.sampleHash) w.U8(b);
}

// A negative sector count fails here. The later sections are still read with it as their limit,
// but this reader's failure makes DecodeScanSession reject the whole session.
void ReadSource(SessionReader& r, SourceIdentity& s) {
  s.sectors = r.I64();
  s.model = GetText(r);
  s.serial = GetText(r);
  for (uint8_t& b : s.sampleHash) b = r.U8();
  if (s.sectors < 0) r.Fail();
}

// The number of file-system switches is not stored. If SCAN_FS_SWITCH_COUNT changes while
// SESSION_FORMAT_VERSION stays the same, older sessions are read with the fields after the
// switches shifted.
void WriteOptions(SessionWriter& w, const ScanOptions& o) {
  for (int32_t i = 0; i < SCAN_FS_SWITCH_COUNT; ++i) w.I32(*o.FileSystemSwitch(i));
  w.I32(o.reserved);
  w.I32(o.rawEnabled);
  w.I32(o.rawOnly);
  w.I64(o.rawMaxFileSize);
  w.I32(o.rawPieceSearch);
  w.U64(o.rawTypeIds.size());
  for (int32_t id : o.rawTypeIds) w.I32(id);
}

void ReadOptions(SessionReader& r, ScanOptions& o) {
  for (int32_t i = 0; i < SCAN_FS_SWITCH_COUNT; ++i) *o.FileSystemSwitch(i) = r.I32();
  o.reserved = r.I32();
  o.rawEnabled = r.I32();
  o.rawOnly = r.I32();
  o.rawMaxFileSize = r.I64();
  o.rawPieceSearch = r.I32();
  // The 4 is the size of one stored id, an I32.
  const uint64_t n = r.Count(4);
  // Too long a list marks the reader as failed, and the r.Ok() test below then keeps the loop from
  // running.
  if (n > kMaxTypeIds) r.Fail();
  o.rawTypeIds.clear();
  for (uint64_t i = 0; i < n && r.Ok(); ++i) o.rawTypeIds.push_back(r.I32());
  // The size limit for carved files must be at least 1; zero is refused as well as a negative
  // value.
  if (o.rawMaxFileSize <= 0) r.Fail();
}

// As with the switches in WriteOptions, the number of counters is not stored, so a change to
// SEARCH_STATISTICS_COUNT changes the layout.
void WriteFacts(SessionWriter& w, const SessionScanFacts& f) {
  w.Bool(f.complete);
  w.U64(f.sectorsRead);
  for (int32_t i = 0; i < SEARCH_STATISTICS_COUNT; ++i) w.U64(*f.statistics.Counter(i));
  w.F64(f.scanSeconds);
}

void ReadFacts(SessionReader& r, SessionScanFacts& f, int64_t sourceSectors) {
  f.complete = r.Bool();
  f.sectorsRead = r.U64();
  for (int32_t i = 0; i < SEARCH_STATISTICS_COUNT; ++i) *f.statistics.Counter(i) = r.U64();
  f.scanSeconds = r.F64();
  // A full scan may have read exactly as many sectors as the source has, but not one more. The
  // time must be a finite number, as any bit pattern can come out of F64, NaN and infinity
  // included.
  if (f.sectorsRead > static_cast<uint64_t>(sourceSectors) || !std::isfinite(f.scanSeconds) ||
      f.scanSeconds < 0)
    r.Fail();
}

// The part that candidates of every kind share; it follows the kind byte and comes before the
// fields of the kind itself.
void WriteBase(SessionWriter& w, const CSearchedPartitionInfo& p) {
  w.I32(p.fileSystemType);
  w.U8(p.sectorsPerCluster);
  w.U64(p.foundStartSector);
  w.U64(p.startSector);
  w.U64(p.signatureMatchCount);
  w.U64(p.recordMatchCount);
  w.U64(p.sectorCount);
  w.U64(p.bonusPoints);
  w.F64(p.score);
  w.U32(p.selected);
}

// Checks what holds for all kinds; the type that belongs to a kind is checked by ReadFat, ReadNtfs
// and ReadExFat. Sector numbers above INT64_MAX are refused because matching candidates to volumes
// subtracts sector counts as signed 64-bit numbers, where such a value would turn negative.
void ReadBase(SessionReader& r, CSearchedPartitionInfo& p) {
  p.fileSystemType = r.I32();
  p.sectorsPerCluster = r.U8();
  p.foundStartSector = r.U64();
  p.startSector = r.U64();
  p.signatureMatchCount = r.U64();
  p.recordMatchCount = r.U64();
  p.sectorCount = r.U64();
  p.bonusPoints = r.U64();
  p.score = r.F64();
  p.selected = r.U32();
  const bool scoreOk = std::isfinite(p.score) && p.score >= 0 && p.score <= 1;
  if (p.fileSystemType < 0 || p.fileSystemType > kMaxFileSystemType || !scoreOk || p.selected > 1 ||
      p.startSector > static_cast<uint64_t>(INT64_MAX) || p.sectorCount > static_cast<uint64_t>(INT64_MAX) ||
      p.foundStartSector > static_cast<uint64_t>(INT64_MAX))
    r.Fail();
}

void WriteFat(SessionWriter& w, const CFATSearchedPartitionInfo& p) {
  w.Text16(p.volumeLabel);
  w.U16(p.reservedSectors);
  w.U32(p.fatLength);
  w.U32(p.clusterCount);
  w.U32(p.rootDirectory);
  w.U32(p.flags);
}

// Needs ReadBase to have run, since it tests the cluster size and type read there. The cluster
// size must be a power of two: for 8, 8 & 7 is 0 and passes; for 6, 6 & 5 is 4 and fails. Zero has
// its own test because it would pass the bit test. Types 0 to 2 are accepted.
void ReadFat(SessionReader& r, CFATSearchedPartitionInfo& p) {
  p.volumeLabel = r.Text16();
  p.reservedSectors = r.U16();
  p.fatLength = r.U32();
  p.clusterCount = r.U32();
  p.rootDirectory = r.U32();
  p.flags = r.U32();
  const uint8_t spc = p.sectorsPerCluster;
  if (p.volumeLabel.size() > FAT_CANDIDATE_LABEL_MAX || spc == 0 || (spc & (spc - 1)) != 0 ||
      p.fileSystemType > 2)
    r.Fail();
}

void WriteNtfs(SessionWriter& w, const CSearchedNTFSPartitionInfo& p) {
  w.U64(p.serialNumber);
  w.U32(p.flags);
  w.I32(p.useMftPieces);
  w.I32(p.dropRecordsOutsidePieces);
  w.U64(p.clusterCount);
  w.U64(p.logFileSectorsSeen);
  w.U64(p.attrDefSectorsSeen);
  w.U64(p.upCaseSectorsSeen);
  w.I64(p.mftStartSector);
  w.I64(p.logFileRecordSector);
  w.I64(p.attrDefRecordSector);
  w.I64(p.upCaseRecordSector);
  w.I64(p.bootMftCluster);
  w.Bool(p.sizeKnown);
}

// Also relies on the type and cluster size from ReadBase. The four sector positions may hold
// NTFS_NOT_LOCATED, which is therefore their lowest accepted value; for the MFT cluster from the
// boot sector the lowest is -1.
void ReadNtfs(SessionReader& r, CSearchedNTFSPartitionInfo& p) {
  p.serialNumber = r.U64();
  p.flags = r.U32();
  p.useMftPieces = r.I32();
  p.dropRecordsOutsidePieces = r.I32();
  p.clusterCount = r.U64();
  p.logFileSectorsSeen = r.U64();
  p.attrDefSectorsSeen = r.U64();
  p.upCaseSectorsSeen = r.U64();
  p.mftStartSector = r.I64();
  p.logFileRecordSector = r.I64();
  p.attrDefRecordSector = r.I64();
  p.upCaseRecordSector = r.I64();
  p.bootMftCluster = r.I64();
  p.sizeKnown = r.Bool();
  if (p.fileSystemType != 3 || p.sectorsPerCluster == 0 || p.mftStartSector < NTFS_NOT_LOCATED ||
      p.logFileRecordSector < NTFS_NOT_LOCATED || p.attrDefRecordSector < NTFS_NOT_LOCATED ||
      p.upCaseRecordSector < NTFS_NOT_LOCATED || p.bootMftCluster < -1)
    r.Fail();
}

// Stores the boot-sector fields one by one rather than as a memory image, so padding and member
// order in ExFATBootSector do not affect the format.
void WriteExFat(SessionWriter& w, const CSearchedExFATPartitionInfo& p) {
  const ExFATBootSector& b = p.boot;
  w.U64(b.volumeLength);
  w.U32(b.fatOffset);
  w.U32(b.fatLength);
  w.U32(b.clusterHeapOffset);
  w.U32(b.clusterCount);
  w.U32(b.rootCluster);
  w.U32(b.serialNumber);
  w.U8(b.revisionMinor);
  w.U8(b.revisionMajor);
  w.U16(b.volumeFlags);
  w.U8(b.bytesPerSectorShift);
  w.U8(b.sectorsPerClusterShift);
  w.U8(b.numberOfFats);
  w.U8(b.percentInUse);
  w.Bool(p.readWithoutMainRegion);
}

// The two shifts are limited by their sum: 9 + 16 = 25 means 512-byte sectors and clusters of 2^25
// bytes, 32 MiB, and passes, while 9 + 17 does not.
void ReadExFat(SessionReader& r, CSearchedExFATPartitionInfo& p) {
  ExFATBootSector& b = p.boot;
  b.volumeLength = r.U64();
  b.fatOffset = r.U32();
  b.fatLength = r.U32();
  b.clusterHeapOffset = r.U32();
  b.clusterCount = r.U32();
  b.rootCluster = r.U32();
  b.serialNumber = r.U32();
  b.revisionMinor = r.U8();
  b.revisionMajor = r.U8();
  b.volumeFlags = r.U16();
  b.bytesPerSectorShift = r.U8();
  b.sectorsPerClusterShift = r.U8();
  b.numberOfFats = r.U8();
  b.percentInUse = r.U8();
  p.readWithoutMainRegion = r.Bool();
  // The limits the boot-sector reader holds a volume to: 512 to 4096-byte sectors, clusters
  // of at most 32 MiB.
  if (b.bytesPerSectorShift < 9 || b.bytesPerSectorShift > 12 ||
      b.bytesPerSectorShift + b.sectorsPerClusterShift > 25 || p.fileSystemType != 8)
    r.Fail();
}

// The kind byte goes first so that ReadCandidate can create the right type before it fills it. The
// casts look for the derived types, and whatever matches none of them is stored with its base
// fields alone; a new candidate type needs a branch here, or its own fields are lost.
void WriteCandidates(SessionWriter& w, const SearchedPartitionList& list) {
  w.U64(list.size());
  for (const auto& p : list) {
    if (const auto* fat = dynamic_cast<const CFATSearchedPartitionInfo*>(p.get())) {
      w.U8(kFat);
      WriteBase(w, *p);
      WriteFat(w, *fat);
    } else if (const auto* ntfs = dynamic_cast<const CSearchedNTFSPartitionInfo*>(p.get())) {
      w.U8(kNtfs);
      WriteBase(w, *p);
      WriteNtfs(w, *ntfs);
    } else if (const auto* exfat = dynamic_cast<const CSearchedExFATPartitionInfo*>(p.get())) {
      w.U8(kExFat);
      WriteBase(w, *p);
      WriteExFat(w, *exfat);
    } else {
      w.U8(kBase);
      WriteBase(w, *p);
    }
  }
}

// Returns null only for an unknown kind byte. For bad values it still returns the candidate and
// leaves the failure in the reader, so the caller must check the reader and not just the pointer.
std::unique_ptr<CSearchedPartitionInfo> ReadCandidate(SessionReader& r) {
  const uint8_t kind = r.U8();
  std::unique_ptr<CSearchedPartitionInfo> p;
  switch (kind) {
    case kFat:
      p = std::make_unique<CFATSearchedPartitionInfo>();
      break;
    case kNtfs:
      p = std::make_unique<CSearchedNTFSPartitionInfo>();
      break;
    case kExFat:
      p = std::make_unique<CSearchedExFATPartitionInfo>();
      break;
    case kBase:
      p = std::make_unique<CSearchedPartitionInfo>();
      break;
    default:
      r.Fail();
      return nullptr;
  }
  ReadBase(r, *p);
  // The casts are sound because the switch above created the object from the same kind byte.
  // ReadBase has to come first, as it does in the stored order.
  if (kind == kFat) ReadFat(r, static_cast<CFATSearchedPartitionInfo&>(*p));
  if (kind == kNtfs) ReadNtfs(r, static_cast<CSearchedNTFSPartitionInfo&>(*p));
  if (kind == kExFat) ReadExFat(r, static_cast<CSearchedExFATPartitionInfo&>(*p));
  return p;
}

// Expects the list in ascending order of start sector without duplicates; ReadCarved rejects any
// other order.
void WriteCarved(SessionWriter& w, const std::vector<CRawFileInfo>& carved) {
  w.U64(carved.size());
  for (const auto& c : carved) {
    w.I64(c.startSector);
    w.I64(c.length);
    w.I32(c.typeId);
    w.I32(c.analyserTypeId);
    w.U64(c.pieces.size());
    for (const auto& piece : c.pieces) {
      w.I64(piece.startSector);
      w.I64(piece.length);
    }
  }
}

void ReadCarved(SessionReader& r, std::vector<CRawFileInfo>& carved, int64_t sourceSectors) {
  // 32 is the fixed part of one record: two 64-bit numbers, two 32-bit type ids and the 64-bit
  // piece count, 8 + 8 + 4 + 4 + 8. A record without pieces is exactly that long.
  const uint64_t n = r.Count(32);
  carved.reserve(n);
  for (uint64_t i = 0; i < n && r.Ok(); ++i) {
    CRawFileInfo c;
    c.startSector = r.I64();
    c.length = r.I64();
    c.typeId = r.I32();
    c.analyserTypeId = r.I32();
    // A piece is two 64-bit numbers, hence 16 bytes.
    const uint64_t pieces = r.Count(16);
    int64_t total = 0;
    for (uint64_t k = 0; k < pieces && r.Ok(); ++k) {
      RawFilePiece piece;
      piece.startSector = r.I64();
      piece.length = r.I64();
      if (piece.startSector < 0 || piece.startSector >= sourceSectors || piece.length < 0 ||
          piece.length > INT64_MAX - total)
        r.Fail();
      total += piece.length;
      c.pieces.push_back(piece);
    }
    // Ascending and unique, as the result set keeps them; pieces add up to the length.
    const bool ascending = carved.empty() || c.startSector > carved.back().startSector;
    // The piece list is optional. When there is one, it must start where the file starts and its
    // lengths must add up to the file's length: pieces of 4096 and 1000 bytes need a length of
    // 5096.
    if (c.startSector < 0 || c.startSector >= sourceSectors || c.length < 0 || c.typeId < 0 || !ascending ||
        (!c.pieces.empty() && (total != c.length || c.pieces.front().startSector != c.startSector)))
      r.Fail();
    carved.push_back(std::move(c));
  }
}

void WriteUnreadable(SessionWriter& w, const std::vector<SectorRange>& ranges) {
  w.U64(ranges.size());
  for (const auto& range : ranges) {
    w.I64(range.start);
    w.I64(range.count);
  }
}

// Each range must start at or after the end of the one before, so touching ranges pass and
// overlapping ones fail. The count is compared with the sectors left after the start, which avoids
// a sum that could overflow: on a source of 1000 sectors, a range from 990 may hold 10 sectors but
// not 11.
void ReadUnreadable(SessionReader& r, std::vector<SectorRange>& ranges, int64_t sourceSectors) {
  const uint64_t n = r.Count(16);
  int64_t end = 0;
  for (uint64_t i = 0; i < n && r.Ok(); ++i) {
    SectorRange range;
    range.start = r.I64();
    range.count = r.I64();
    // Ascending, apart and inside the source.
    if (range.start < end || range.count <= 0 || range.start > sourceSectors ||
        range.count > sourceSectors - range.start)
      r.Fail();
    end = range.start + range.count;
    ranges.push_back(range);
  }
}

// The state of a controller is stored as opaque bytes under its kind number; nothing here looks
// inside it.
void WriteControllers(SessionWriter& w, const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& states) {
  w.U64(states.size());
  for (const auto& [kind, bytes] : states) {
    w.I32(kind);
    w.Bytes(bytes);
  }
}

void ReadControllers(SessionReader& r, std::vector<std::pair<int32_t, std::vector<uint8_t>>>& states) {
  const uint64_t n = r.Count(12);
  for (uint64_t i = 0; i < n && r.Ok(); ++i) {
    const int32_t kind = r.I32();
    auto bytes = r.Bytes();
    for (const auto& s : states) {
      // A second state of the same kind would leave it open which one the controller gets, so it
      // fails the section.
      if (s.first == kind) r.Fail();  // one state per controller kind
    }
    states.emplace_back(kind, std::move(bytes));
  }
}

std::string TagText(std::span<const uint8_t> tag) { return std::string(tag.begin(), tag.end()); }

}  // namespace

// The index of each writer is its place in kSectionTags, and DecodeScanSession uses the same
// numbers for its readers. A new or moved section has to change in all three places together.
std::vector<uint8_t> EncodeScanSession(const ScanSessionData& data) {
  std::array<SessionWriter, kSectionTags.size()> sections;
  WriteSource(sections[0], data.source);
  WriteOptions(sections[1], data.options);
  WriteFacts(sections[2], data.facts);
  WriteCandidates(sections[3], data.candidates);
  WriteCarved(sections[4], data.carved);
  WriteUnreadable(sections[5], data.unreadable);
  WriteControllers(sections[6], data.controllers);

  std::vector<uint8_t> out(kMagic, kMagic + sizeof(kMagic));
  Put32(out, SESSION_FORMAT_VERSION);
  Put32(out, static_cast<uint32_t>(sections.size()));
  // At this point the block holds the magic and two numbers, 16 bytes, and the CRC covers exactly
  // those. Anything added to the header before this line also changes kHeaderBytes and the ranges
  // the decoder uses.
  Put32(out, Crc32(out));
  for (size_t i = 0; i < sections.size(); ++i) {
    const auto& payload = sections[i].Data();
    out.insert(out.end(), kSectionTags[i], kSectionTags[i] + 4);
    // The length and CRC make 12 bytes, which with the tag are the 16 of kSectionHeadBytes. An
    // empty list still gives a section, as its count is written.
    SessionWriter head;
    head.U64(payload.size());
    head.U32(Crc32(payload));
    out.insert(out.end(), head.Data().begin(), head.Data().end());
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

// Gives either the data or an error text, worded to follow a phrase that names the file. The data
// is handed over only after the last check, so a caller never gets a partly read session.
ScanSessionDecode DecodeScanSession(std::span<const uint8_t> bytes) {
  ScanSessionDecode result;
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
    result.error = "it is not a velmora session file";
    return result;
  }
  SessionReader header(bytes.subspan(8, kHeaderBytes - 8));
  const uint32_t version = header.U32();
  const uint32_t sectionCount = header.U32();
  const uint32_t headerCrc = header.U32();
  // The CRC is checked before the version and the section count are judged, so a flipped bit in
  // the version is reported as damage and not as a different format.
  if (headerCrc != Crc32(bytes.first(16))) {
    result.error = "its header is damaged (CRC mismatch)";
    return result;
  }
  if (version != SESSION_FORMAT_VERSION) {
    result.error = "it was written in session format " + std::to_string(version) +
                   " by another version of velmora; this version reads format " +
                   std::to_string(SESSION_FORMAT_VERSION);
    return result;
  }
  if (sectionCount != kSectionTags.size()) {
    result.error = "it holds " + std::to_string(sectionCount) + " sections instead of " +
                   std::to_string(kSectionTags.size());
    return result;
  }
  std::array<std::span<const uint8_t>, kSectionTags.size()> payloads;
  size_t offset = kHeaderBytes;
  for (size_t i = 0; i < kSectionTags.size(); ++i) {
    // The subtraction cannot wrap: the offset starts at 20, which the size test at the top
    // guarantees, and moves on only past bytes known to be there.
    if (bytes.size() - offset < kSectionHeadBytes) {
      result.error = "it ends early (cut off in section " + std::to_string(i + 1) + ")";
      return result;
    }
    const auto tag = bytes.subspan(offset, 4);
    if (std::memcmp(tag.data(), kSectionTags[i], 4) != 0) {
      result.error = "section " + std::to_string(i + 1) + " is '" + TagText(tag) + "' where '" +
                     kSectionTags[i] + "' belongs";
      return result;
    }
    SessionReader head(bytes.subspan(offset + 4, 12));
    const uint64_t length = head.U64();
    const uint32_t crc = head.U32();
    offset += kSectionHeadBytes;
    // The length is compared as a 64-bit number with what is left, before it is narrowed to
    // size_t. With 64 bytes left, a length of 65 is refused and 64 is accepted.
    if (length > bytes.size() - offset) {
      result.error = std::string("it ends early (cut off in section ") + kSectionTags[i] + ")";
      return result;
    }
    // A view into the caller's bytes, not a copy, so the input must stay alive until decoding
    // ends.
    payloads[i] = bytes.subspan(offset, static_cast<size_t>(length));
    offset += static_cast<size_t>(length);
    if (Crc32(payloads[i]) != crc) {
      result.error = std::string("its section ") + kSectionTags[i] + " is damaged (CRC mismatch)";
      return result;
    }
  }
  // The sections must fill the block exactly; bytes left over are an error even when every CRC is
  // right.
  if (offset != bytes.size()) {
    result.error = "it has " + std::to_string(bytes.size() - offset) + " bytes after its last section";
    return result;
  }

  auto data = std::make_unique<ScanSessionData>();
  std::array<SessionReader, kSectionTags.size()> readers = {
      SessionReader(payloads[0]), SessionReader(payloads[1]), SessionReader(payloads[2]),
      SessionReader(payloads[3]), SessionReader(payloads[4]), SessionReader(payloads[5]),
      SessionReader(payloads[6])};
  ReadSource(readers[0], data->source);
  ReadOptions(readers[1], data->options);
  ReadFacts(readers[2], data->facts, data->source.sectors);
  {
    SessionReader& r = readers[3];
    const uint64_t n = r.Count(kSectionHeadBytes);
    for (uint64_t i = 0; i < n && r.Ok(); ++i) {
      auto p = ReadCandidate(r);
      // The pointer is null when the kind byte was unknown; the reader has failed by then, which
      // also ends the loop.
      if (p) data->candidates.push_back(std::move(p));
    }
  }
  ReadCarved(readers[4], data->carved, data->source.sectors);
  ReadUnreadable(readers[5], data->unreadable, data->source.sectors);
  ReadControllers(readers[6], data->controllers);
  // The section readers return no result of their own, so this is where their failures become an
  // error. A section can have a correct CRC and still be refused here, and the first one in file
  // order is the one named.
  for (size_t i = 0; i < readers.size(); ++i) {
    if (!readers[i].Done()) {
      result.error = std::string("its section ") + kSectionTags[i] + " holds values that do not fit";
      return result;
    }
  }
  result.data = std::move(data);
  return result;
}

}  // namespace velmora
