#include "raw/analysers/ole_analyser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/low_doc_analyser.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// The 512-byte header. Document sector s is the 512 bytes after the header's s-th sector,
// so it lies at byte (s + 1) * 512 of the file. Sectors of 4096 bytes (version 4) are
// measured as if they were 512 bytes long.
constexpr size_t HEADER_FIRST_DIRECTORY_SECTOR = 48;
constexpr size_t HEADER_FIRST_EXTENSION_SECTOR = 68;  // the allocation list goes on here
constexpr size_t HEADER_ALLOCATION_LIST = 76;         // 109 sector numbers of allocation sectors
constexpr int HEADER_ALLOCATION_ENTRIES = 109;
constexpr int ENTRIES_PER_SECTOR = 128;  // 32-bit sector numbers in one 512-byte sector
constexpr int EXTENSION_NEXT_ENTRY = 127;
constexpr uint32_t FREE_SECTOR = 0xFFFFFFFF;
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr uint32_t LAST_REGULAR_SECTOR = 0xFFFFFFFA;  // numbers above it mark free or chain ends

// A compound document with 512-byte sectors cannot be larger than 4 GiB (sector numbers
// are counted in 32 bits, and the format caps such files at 2 GB): 65,536 allocation
// sectors, of which 109 are in the header and the rest in at most 516 extension sectors.
// A chain longer than that is damaged; it is ended there rather than walked across the disk.
constexpr int MAX_EXTENSION_SECTORS = 517;

// A document whose directory cannot be read is kept, as of no known kind, only up to this.
constexpr int64_t UNKNOWN_KIND_LENGTH_LIMIT = 10485760;

// Directory entries: 128 bytes, a UTF-16 name of up to 32 characters with its terminator
// at 0, the class id at 80. The first entry is the root.
constexpr size_t DIRECTORY_ENTRY_SIZE = 128;
constexpr size_t DIRECTORY_NAME_CHARS = 32;
constexpr size_t DIRECTORY_CLASS_ID = 80;
constexpr size_t CLASS_ID_SIZE = 16;
constexpr int DIRECTORY_ENTRIES_SEEN = 4;
// Object type at 66 (2 = stream); left and right sibling at 68 and 72 and, for a storage,
// its first child at 76, all as entry numbers (FFFFFFFF = none). The children of a storage
// are the entries reached from its child through sibling links only.
constexpr size_t DIRECTORY_OBJECT_TYPE = 66;
constexpr size_t DIRECTORY_LEFT_SIBLING = 68;
constexpr size_t DIRECTORY_RIGHT_SIBLING = 72;
constexpr size_t DIRECTORY_CHILD = 76;
constexpr uint8_t STREAM_OBJECT = 2;
constexpr uint32_t NO_ENTRY = 0xFFFFFFFF;

// Real writers do not all put the main stream among the first entries: LibreOffice writes
// "\1CompObj", "\1Ole" and "1Table" (Word) or "Current User" (PowerPoint) first, and
// "WordDocument" or "PowerPoint Document" as the fifth or sixth entry, past the four the
// kind rules look at. When those four name no kind, the directory chain is read on, this
// far (256 entries), for the main streams of the root.
constexpr size_t MAX_DIRECTORY_SECTORS = 64;

enum Kind : int32_t {
  KIND_ACCESS_PROJECT = 2,
  KIND_WORD = 20,
  KIND_MAX_SCENE = 34,
  KIND_UNKNOWN = 38,
  KIND_PROJECT = 42,
  KIND_COMPOUND = 43,  // claimed, its kind not told yet: the analyser's own type
  KIND_POWERPOINT = 47,
  KIND_PUBLISHER = 48,
  KIND_NATIVE_CONTENT = 52,
  KIND_PERFECT_OFFICE_SUMMARY = 56,
  KIND_VISIO = 61,
  KIND_PERFECT_OFFICE = 63,
  KIND_PERFECT_OFFICE_NO_CLASS = 64,
  KIND_EXCEL = 66,
};

// Visio drawings are carved this much longer than their allocated sectors.
constexpr int64_t VISIO_EXTRA_BYTES = 1024;

const uint8_t* DocumentSector(ByteWindowReader& reader, uint32_t sector) {
  return reader.GetBytes((static_cast<int64_t>(sector) + 1) * SECTOR_SIZE, static_cast<int32_t>(SECTOR_SIZE));
}

struct AllocationCount {
  uint32_t lastSector = FREE_SECTOR;  // the allocation sector listed last
  int64_t count = 0;                  // allocation sectors listed
  // Every entry of the list in order, free ones included: entry k is the allocation sector
  // that holds the chain links of document sectors 128k to 128k + 127.
  std::vector<uint32_t> listed;
  void Add(uint32_t sector) {
    listed.push_back(sector);
    if (sector == FREE_SECTOR) return;
    lastSector = sector;
    ++count;
  }
};

// Follows the extension chain from `first`. Each sector lists 127 allocation sectors and
// the next extension sector in its last entry; the chain must climb, so a loop or a step
// back ends it. False when an extension sector cannot be read.
bool CountExtensionSectors(ByteWindowReader& reader, uint32_t first, AllocationCount& allocation) {
  uint32_t sector = first;
  for (int walked = 0; sector != END_OF_CHAIN && walked < MAX_EXTENSION_SECTORS; ++walked) {
    const uint8_t* p = DocumentSector(reader, sector);
    if (p == nullptr) return false;
    const ByteSpan s = SectorSpan(p);
    for (int i = 0; i < EXTENSION_NEXT_ENTRY; ++i) allocation.Add(ReadLE32(s, 4 * i).value_or(FREE_SECTOR));
    const uint32_t next = ReadLE32(s, 4 * EXTENSION_NEXT_ENTRY).value_or(FREE_SECTOR);
    if (next <= sector || next == FREE_SECTOR) break;
    sector = next;
  }
  return true;
}

// Sectors in use in the last allocation sector: one past its highest entry that is not
// free. nullopt when that sector cannot be read.
std::optional<int64_t> UsedInLastAllocationSector(ByteWindowReader& reader, uint32_t lastSector) {
  if (lastSector == FREE_SECTOR) return 0;
  const uint8_t* p = DocumentSector(reader, lastSector);
  if (p == nullptr) return std::nullopt;
  const ByteSpan s = SectorSpan(p);
  for (int i = ENTRIES_PER_SECTOR - 1; i >= 0; --i) {
    if (ReadLE32(s, 4 * i).value_or(FREE_SECTOR) != FREE_SECTOR) return i + 1;
  }
  return 0;
}

using DirectorySector = std::array<uint8_t, SECTOR_SIZE>;

// Entry `entry` of `entries` is named exactly `name` (the characters, then the terminator
// or the end of the field).
bool EntryNamed(ByteSpan entries, size_t entry, std::u16string_view name, bool prefixOnly = false) {
  if (name.size() > DIRECTORY_NAME_CHARS) return false;
  const ByteSpan s = entries;
  const size_t base = entry * DIRECTORY_ENTRY_SIZE;
  for (size_t i = 0; i < name.size(); ++i) {
    if (ReadLE16(s, base + 2 * i) != static_cast<uint16_t>(name[i])) return false;
  }
  if (prefixOnly || name.size() == DIRECTORY_NAME_CHARS) return true;
  return ReadLE16(s, base + 2 * name.size()) == 0;
}

bool RootClassIdIsZero(const DirectorySector& dir) {
  for (size_t i = 0; i < CLASS_ID_SIZE; ++i) {
    if (dir[DIRECTORY_CLASS_ID + i] != 0) return false;
  }
  return true;
}

// The kind of document from the names of the first four directory entries; the rules are
// tried in order and a later match replaces an earlier one. Names compare exactly.
int32_t DocumentKind(const DirectorySector& sector, int64_t& extraBytes) {
  const ByteSpan dir(sector);
  int32_t kind = KIND_UNKNOWN;
  extraBytes = 0;
  for (int e = 0; e < DIRECTORY_ENTRIES_SEEN; ++e) {
    if (EntryNamed(dir, e, u"WordDocument")) kind = KIND_WORD;
  }
  if (EntryNamed(dir, 1, u"Workbook") || EntryNamed(dir, 1, u"Book") || EntryNamed(dir, 2, u"Workbook") ||
      EntryNamed(dir, 2, u"Book")) {
    kind = KIND_EXCEL;
  }
  if (EntryNamed(dir, 1, u"PowerPoint Document") || EntryNamed(dir, 2, u"PowerPoint Document") ||
      EntryNamed(dir, 3, u"PowerPoint Document") || EntryNamed(dir, 1, u"PP40") ||
      EntryNamed(dir, 1, u"Pictures", true)) {
    kind = KIND_POWERPOINT;
  }
  if (EntryNamed(dir, 1, u"Scene")) kind = KIND_MAX_SCENE;
  if (EntryNamed(dir, 1, u"VisioDocument")) {
    kind = KIND_VISIO;
    extraBytes = VISIO_EXTRA_BYTES;
  }
  if (EntryNamed(dir, 1, u"PerfectOffice_MAIN") && EntryNamed(dir, 2, u"PerfectOffice_OBJECTS")) {
    kind = KIND_PERFECT_OFFICE;
    if (EntryNamed(dir, 3, u"\x0005SummaryInformation")) {
      kind = KIND_PERFECT_OFFICE_SUMMARY;
    } else if (RootClassIdIsZero(sector)) {
      kind = KIND_PERFECT_OFFICE_NO_CLASS;
    }
  }
  if (EntryNamed(dir, 1, u"Objects") && EntryNamed(dir, 2, u"Quill") && EntryNamed(dir, 3, u"Escher")) {
    kind = KIND_PUBLISHER;
  }
  if (EntryNamed(dir, 1, u"NativeContent_MAIN")) kind = KIND_NATIVE_CONTENT;
  if (EntryNamed(dir, 1,
                 u"\x0001"
                 u"CompObj") &&
      EntryNamed(dir, 2, u"   19") && EntryNamed(dir, 3, u"   29")) {
    kind = KIND_PROJECT;
  }
  if (EntryNamed(dir, 1, u"PropData") && EntryNamed(dir, 2, u"Forms") && EntryNamed(dir, 3, u"Reports")) {
    kind = KIND_ACCESS_PROJECT;
  }
  return kind;
}

// Document sector `sector`, only when it lies wholly inside the first `limit` bytes of the
// file; null otherwise or when it cannot be read.
const uint8_t* DocumentSectorWithin(ByteWindowReader& reader, uint32_t sector, int64_t limit) {
  if (sector > LAST_REGULAR_SECTOR) return nullptr;
  if ((static_cast<int64_t>(sector) + 2) * SECTOR_SIZE > limit) return nullptr;
  return DocumentSector(reader, sector);
}

// The sector after `sector` in its chain, from the allocation sector the list names for it;
// nullopt when the list has no such entry or that allocation sector is out of reach.
std::optional<uint32_t> NextInChain(ByteWindowReader& reader, const AllocationCount& allocation,
                                    uint32_t sector, int64_t limit) {
  const size_t index = sector / ENTRIES_PER_SECTOR;
  if (index >= allocation.listed.size()) return std::nullopt;
  const uint8_t* p = DocumentSectorWithin(reader, allocation.listed[index], limit);
  if (p == nullptr) return std::nullopt;
  return ReadLE32(SectorSpan(p), 4 * static_cast<size_t>(sector % ENTRIES_PER_SECTOR));
}

// The directory's entries, sector after sector along its chain from the first sector
// (already read). A damaged chain ends the walk: a sector seen before (a loop), a link
// that is no sector or lies past `limit`, an unreadable sector, or MAX_DIRECTORY_SECTORS.
std::vector<uint8_t> ReadDirectoryChain(ByteWindowReader& reader, const AllocationCount& allocation,
                                        uint32_t first, const DirectorySector& firstSector, int64_t limit) {
  std::vector<uint8_t> entries(firstSector.begin(), firstSector.end());
  std::vector<uint32_t> walked{first};
  while (walked.size() < MAX_DIRECTORY_SECTORS) {
    const std::optional<uint32_t> next = NextInChain(reader, allocation, walked.back(), limit);
    if (!next || std::find(walked.begin(), walked.end(), *next) != walked.end()) break;
    const uint8_t* p = DocumentSectorWithin(reader, *next, limit);
    if (p == nullptr) break;
    entries.insert(entries.end(), p, p + SECTOR_SIZE);
    walked.push_back(*next);
  }
  return entries;
}

// The kind from the main stream among the root's own streams, wherever they stand in the
// directory; the precedence of the kind rules holds (PowerPoint over Excel over Word).
// Streams of embedded objects sit in storages below the root and are not reached, so a
// letter that embeds a spreadsheet stays a letter. Each entry is visited once, so sibling
// links that loop or point past the entries read end the walk.
int32_t RootStreamKind(ByteSpan entries) {
  const size_t count = entries.size() / DIRECTORY_ENTRY_SIZE;
  std::vector<bool> visited(count, false);
  std::vector<uint32_t> pending{ReadLE32(entries, DIRECTORY_CHILD).value_or(NO_ENTRY)};
  bool word = false;
  bool excel = false;
  bool powerPoint = false;
  while (!pending.empty()) {
    const uint32_t entry = pending.back();
    pending.pop_back();
    if (entry >= count || visited[entry]) continue;
    visited[entry] = true;
    const size_t base = entry * DIRECTORY_ENTRY_SIZE;
    pending.push_back(ReadLE32(entries, base + DIRECTORY_LEFT_SIBLING).value_or(NO_ENTRY));
    pending.push_back(ReadLE32(entries, base + DIRECTORY_RIGHT_SIBLING).value_or(NO_ENTRY));
    if (ReadU8(entries, base + DIRECTORY_OBJECT_TYPE) != STREAM_OBJECT) continue;
    word = word || EntryNamed(entries, entry, u"WordDocument");
    excel = excel || EntryNamed(entries, entry, u"Workbook") || EntryNamed(entries, entry, u"Book");
    powerPoint = powerPoint || EntryNamed(entries, entry, u"PowerPoint Document");
  }
  if (powerPoint) return KIND_POWERPOINT;
  if (excel) return KIND_EXCEL;
  if (word) return KIND_WORD;
  return KIND_UNKNOWN;
}

}  // namespace

FileOLEAnalyser::FileOLEAnalyser() { typeId = KIND_COMPOUND; }

void FileOLEAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), this);
}

int32_t FileOLEAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = KIND_COMPOUND;
  return 1;
}

// The file ends with the last sector the allocation table marks as used: the header lists
// the allocation sectors (109 of them, then an extension chain); the last one listed covers
// the end of the file, and its highest entry in use is the file's last sector.
int32_t FileOLEAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* header = reader.GetBytes(0, static_cast<int32_t>(SECTOR_SIZE));
  if (header == nullptr) return 0;
  const ByteSpan h = SectorSpan(header);
  AllocationCount allocation;
  for (int i = 0; i < HEADER_ALLOCATION_ENTRIES; ++i) {
    allocation.Add(ReadLE32(h, HEADER_ALLOCATION_LIST + 4 * static_cast<size_t>(i)).value_or(FREE_SECTOR));
  }
  const uint32_t firstExtension = ReadLE32(h, HEADER_FIRST_EXTENSION_SECTOR).value_or(END_OF_CHAIN);
  const uint32_t firstDirectory = ReadLE32(h, HEADER_FIRST_DIRECTORY_SECTOR).value_or(FREE_SECTOR);
  // `header` is not valid past this point: the walk below moves the window.
  if (!CountExtensionSectors(reader, firstExtension, allocation)) return 0;
  // A header that lists no allocation sector describes no file at all.
  if (allocation.count == 0) return 0;
  const std::optional<int64_t> usedInLast = UsedInLastAllocationSector(reader, allocation.lastSector);
  if (!usedInLast) return 0;
  const int64_t sectors = *usedInLast + (allocation.count - 1) * ENTRIES_PER_SECTOR;
  int64_t length = sectors * SECTOR_SIZE + SECTOR_SIZE;

  const uint8_t* directory = DocumentSector(reader, firstDirectory);
  if (directory == nullptr) {
    if (length > UNKNOWN_KIND_LENGTH_LIMIT) return 0;
    info.typeId = KIND_UNKNOWN;
    info.length = CutAtDeviceEnd(length, device, info.startSector);
    return 1;
  }
  DirectorySector dir{};
  std::memcpy(dir.data(), directory, dir.size());
  int64_t extraBytes = 0;
  info.typeId = DocumentKind(dir, extraBytes);
  if (info.typeId == KIND_UNKNOWN) {
    // The rest of the directory is read only inside the allocated sectors and the size limit.
    const int64_t limit = std::min(length, RawMaxFileSize());
    const std::vector<uint8_t> entries = ReadDirectoryChain(reader, allocation, firstDirectory, dir, limit);
    info.typeId = RootStreamKind(entries);
  }
  length += extraBytes;
  info.length = CutAtDeviceEnd(length, device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& CompoundFamily() {
  static constexpr RawTypeDecl types[] = {
      {KIND_MAX_SCENE, RawCategory::Graphics, 1, u"3d Studio Max file(.max)", u"MAX", 121},
      {KIND_ACCESS_PROJECT, RawCategory::Databases, 1, u"Access Project file(.adp)", u"ADP", 170},
      {KIND_WORD, RawCategory::Documents, 1, u"Microsoft Word Document(.doc)", u"DOC", 144},
      {KIND_PROJECT, RawCategory::Documents, 4, u"Microsoft Project file(.mpp)", u"MPP", 148},
      {KIND_POWERPOINT, RawCategory::Documents, 7, u"Microsoft PowerPoint Presentation file(.ppt)", u"PPT",
       151},
      {KIND_PUBLISHER, RawCategory::Documents, 8, u"Microsoft Publisher Document(.pub)", u"PUB", 152},
      {KIND_VISIO, RawCategory::Documents, 10, u"Microsoft Visio Drawing(.vsd)", u"VSD", 155},
      {KIND_EXCEL, RawCategory::Documents, 11, u"Microsoft Excel XML Documents(.xls)", u"XLS", 158},
      {KIND_UNKNOWN, RawCategory::Unlisted, 0, u"Compound document of no known kind", u""},
      {KIND_COMPOUND, RawCategory::Unlisted, 0, u"Compound document", u""},
      {KIND_NATIVE_CONTENT, RawCategory::Unlisted, 0, u"Compound native content", u""},
      {KIND_PERFECT_OFFICE_SUMMARY, RawCategory::Unlisted, 0, u"Compound summary", u""},
      {KIND_PERFECT_OFFICE, RawCategory::Unlisted, 0, u"Compound office file", u""},
      {KIND_PERFECT_OFFICE_NO_CLASS, RawCategory::Unlisted, 0, u"Compound office file without class", u""},
  };
  static constexpr int32_t served0[] = {KIND_ACCESS_PROJECT,
                                        KIND_WORD,
                                        KIND_MAX_SCENE,
                                        KIND_UNKNOWN,
                                        KIND_PROJECT,
                                        KIND_COMPOUND,
                                        KIND_POWERPOINT,
                                        KIND_PUBLISHER,
                                        KIND_NATIVE_CONTENT,
                                        KIND_PERFECT_OFFICE_SUMMARY,
                                        KIND_VISIO,
                                        KIND_PERFECT_OFFICE,
                                        KIND_PERFECT_OFFICE_NO_CLASS,
                                        KIND_EXCEL};
  static constexpr int32_t served1[] = {KIND_WORD};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileOLEAnalyser>, KIND_COMPOUND, served0, served0},
      {MakeRawAnalyser<FileLowDocAnalyser>, KIND_WORD, served1, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"ole", types, analysers};
  return family;
}

}  // namespace velmora
