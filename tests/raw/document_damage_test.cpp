// Damaged, truncated and edited documents and archives: every walk ends, stays inside the
// device, and stops or gives up where its rule says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raw/analysers/ole_analyser.h"
#include "raw/analysers/pdf_analyser.h"
#include "raw/analysers/rtf_analyser.h"
#include "raw/analysers/tar_analyser.h"
#include "raw/analysers/unicode_htm_analyser.h"
#include "raw/analysers/zip_analyser.h"
#include "raw/document_fixtures.h"

namespace velmora::test {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const CORPUS_FILES[] = {
    "letter.doc", "table.xls",        "compound_visio.cfb", "compound_word.cfb",
    "letter.rtf", "letter.pdf",       "updated.pdf",        "postscript_inside.pdf",
    "plain.zip",  "commented.zip",    "streamed.zip",       "members.tar",
    "pax.tar",    "folder_first.tar", "page_utf16.html",    "slides.ppt.gz",
};

// Each file cut short and placed last on the device: measuring ends and never names or
// asks for bytes past the device (BoundsCheckingDev fails the test on such a read).
TEST(DocumentTruncation, EveryWalkStaysInsideTheDevice) {
  const int64_t limit = 1000000;
  for (const char* name : CORPUS_FILES) {
    const Bytes file = ReadDocumentCorpusFile(name);
    ASSERT_FALSE(file.empty()) << name;
    for (size_t keep : {size_t{40}, size_t{600}, file.size() / 2, file.size() - 1}) {
      keep = std::min(keep, file.size() - 1);
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
      Bytes image = FillerBytes(2, 7);
      image.insert(image.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
      BoundsCheckingDev device(image);
      const auto records = Carve(device, AllTypes(), limit);
      for (const CarvedRecord& r : records) {
        EXPECT_LE(r.length, device.GetSectorCount() * SECTOR_SIZE - r.startSector * SECTOR_SIZE)
            << "record at " << r.startSector;
      }
    }
  }
}

// A bad sector inside the file: the window holding it cannot be read, so the walk stops or
// gives up; it never reports bytes past the device.
TEST(DocumentBadSectors, EveryWalkEndsOnAnUnreadableSector) {
  const int64_t limit = 1000000;
  for (const char* name : CORPUS_FILES) {
    const Bytes file = ReadDocumentCorpusFile(name);
    const int64_t fileSectors = static_cast<int64_t>((file.size() + SECTOR_SIZE - 1) / SECTOR_SIZE);
    for (const int64_t bad : {int64_t{1}, fileSectors - 1}) {
      if (bad < 1) continue;
      SCOPED_TRACE(std::string(name) + " bad sector " + std::to_string(bad));
      FaultyDev device(2 + fileSectors + 2, 2 + bad, 1);
      std::memcpy(device.Bytes().data() + 2 * SECTOR_SIZE, file.data(), file.size());
      const auto records = Carve(device, AllTypes(), limit);
      for (const CarvedRecord& r : records) {
        EXPECT_LE(r.length, (device.GetSectorCount() - r.startSector) * SECTOR_SIZE);
      }
    }
  }
}

void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetLE16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t GetLE32(const Bytes& b, size_t at) {
  return GetLE16(b, at) | (static_cast<uint32_t>(GetLE16(b, at + 2)) << 16);
}
int64_t FileSize(const char* name) { return static_cast<int64_t>(ReadDocumentCorpusFile(name).size()); }
// A tar header's checksum (8 bytes at 148: six octal digits, NUL, space) after an edit: the sum
// of its 512 bytes with the field counted as spaces.
void FixTarChecksum(Bytes& b, size_t header) {
  std::memset(b.data() + header + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += b[header + i];
  std::snprintf(reinterpret_cast<char*>(b.data() + header + 148), 8, "%06o", sum);
  b[header + 155] = ' ';
}

// --- Compound documents built from the published header layout -----------------------------
// Header: signature, minor version 3E at 24, major version 3 at 26, byte order FFFE at 28,
// sector shift 9 at 30, mini sector shift 6 at 32, allocation sector count at 44, first
// directory sector at 48, mini stream cutoff 4096 at 56, first mini allocation sector at 60,
// first extension sector at 68 and their count at 72, 109 allocation sector numbers at 76.
// Document sector s follows at (s + 1) * 512.
constexpr uint32_t FREE = 0xFFFFFFFF;
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE;

Bytes CompoundHeader(uint32_t directory, uint32_t extension, const std::vector<uint32_t>& allocation) {
  Bytes h(SECTOR_SIZE, 0);
  const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h.data(), signature, sizeof(signature));
  PutLE16(h, 24, 0x3E);
  PutLE16(h, 26, 3);
  PutLE16(h, 28, 0xFFFE);
  PutLE16(h, 30, 9);
  PutLE16(h, 32, 6);
  PutLE32(h, 44, static_cast<uint32_t>(allocation.size()));
  PutLE32(h, 48, directory);
  PutLE32(h, 56, 4096);
  PutLE32(h, 60, END_OF_CHAIN);
  PutLE32(h, 68, extension);
  for (size_t i = 0; i < 109; ++i) PutLE32(h, 76 + 4 * i, i < allocation.size() ? allocation[i] : FREE);
  return h;
}

// A sector of 128 sector numbers, all `value` but for the ones given.
Bytes NumberSector(uint32_t value, std::initializer_list<std::pair<int, uint32_t>> set = {}) {
  Bytes s(SECTOR_SIZE);
  for (size_t i = 0; i < 128; ++i) PutLE32(s, 4 * i, value);
  for (const auto& [index, number] : set) PutLE32(s, 4 * static_cast<size_t>(index), number);
  return s;
}

// A directory sector whose root entry is named "Root Entry" and entry 1 `name`.
Bytes DirectorySector(const std::u16string& name) {
  Bytes s(SECTOR_SIZE, 0);
  const std::u16string root = u"Root Entry";
  for (size_t i = 0; i < root.size(); ++i) PutLE16(s, 2 * i, root[i]);
  for (size_t i = 0; i < name.size(); ++i) PutLE16(s, 128 + 2 * i, name[i]);
  return s;
}

Bytes Sectors(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct RuleCase {
  const char* name;
  std::function<Bytes()> build;  // the bytes at sector 0, padded with zeros to a sector
  std::function<std::unique_ptr<IRawFileAnalyser>()> analyser;  // a fresh analyser
  int64_t limit;
  int32_t result;
  std::function<int64_t(const Bytes& image)> length;  // expected length, given the device's bytes
  int32_t type;                                       // expected type, 0 = not checked
  bool lastOnDevice = false;                          // no zero sectors after the bytes
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

template <typename A>
std::function<std::unique_ptr<IRawFileAnalyser>()> Make() {
  return [] { return std::make_unique<A>(); };
}

std::function<int64_t(const Bytes&)> Fixed(int64_t n) {
  return [n](const Bytes&) { return n; };
}
int64_t DeviceEnd(const Bytes& image) { return static_cast<int64_t>(image.size()); }

Bytes Edited(const char* file, const std::function<void(Bytes&)>& edit) {
  Bytes b = ReadDocumentCorpusFile(file);
  edit(b);
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Utf16(const std::string& s) {
  Bytes b = {0xFF, 0xFE};
  for (const char c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
  }
  return b;
}

// --- The directory of letter.doc (LibreOffice), edited ---------------------------------------
// Its allocation sector is document sector 0 (file byte 512); the directory is the chain
// 15 -> 16 (file bytes 8192 and 8704), 8 entries: 0 "Root Entry" (child 1), 1 "\1CompObj"
// (left 2, right 4), 2 "\1Ole" (right 3), 3 "1Table", 4 "\5SummaryInformation" (left 5,
// right 6), 5 "WordDocument", 6 "\5DocumentSummaryInformation". LetterDocLayout checks this.
constexpr size_t LETTER_ALLOCATION = 512;
constexpr size_t LETTER_DIRECTORY = 8192;
constexpr int64_t LETTER_SIZE = 9216;
constexpr uint32_t LETTER_FIRST_DIRECTORY = 15;

size_t LetterLink(uint32_t sector) { return LETTER_ALLOCATION + 4 * sector; }
size_t LetterEntry(size_t entry) { return LETTER_DIRECTORY + 128 * entry; }

// Names a directory entry: UTF-16 name, terminator, name length in bytes at 64.
void NameEntry(Bytes& b, size_t at, const std::u16string& name) {
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 64), 0);
  for (size_t i = 0; i < name.size(); ++i) PutLE16(b, at + 2 * i, name[i]);
  PutLE16(b, at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
}

std::function<Bytes()> EditedLetter(const std::function<void(Bytes&)>& edit) {
  return [edit] { return Edited("letter.doc", edit); };
}

// A directory of `sectors` sectors chained 1 -> 2 -> ... at document sectors 1 onwards,
// after the one allocation sector 0. Its 4 x `sectors` entries hang one after another off
// the root by right-sibling links; all are streams named "Other" but entry `word`.
Bytes LongDirectory(uint32_t sectors, size_t word) {
  Bytes b = Sectors({CompoundHeader(1, END_OF_CHAIN, {0}), NumberSector(FREE, {{0, 0xFFFFFFFD}})});
  for (uint32_t s = 1; s <= sectors; ++s) PutLE32(b, SECTOR_SIZE + 4 * s, s < sectors ? s + 1 : END_OF_CHAIN);
  const size_t entries = 4 * static_cast<size_t>(sectors);
  Bytes dir(entries * 128, 0);
  for (size_t e = 0; e < entries; ++e) {
    const size_t at = 128 * e;
    NameEntry(dir, at, e == 0 ? u"Root Entry" : (e == word ? u"WordDocument" : u"Other"));
    dir[at + 66] = e == 0 ? 5 : 2;
    PutLE32(dir, at + 68, FREE);
    PutLE32(dir, at + 72, e == 0 || e + 1 == entries ? FREE : static_cast<uint32_t>(e + 1));
    PutLE32(dir, at + 76, e == 0 ? 1 : FREE);
  }
  b.insert(b.end(), dir.begin(), dir.end());
  return b;
}
constexpr uint32_t LONG_DIRECTORY_SECTORS = 70;
constexpr int64_t LONG_DIRECTORY_SIZE = (LONG_DIRECTORY_SECTORS + 2) * 512;

// Allocation sectors: header lists 109, all sector 1 (a readable allocation sector full of
// used entries); the extension sector 0 lists 127 more.
const std::vector<uint32_t> FULL_HEADER_LIST(109, 1);

const RuleCase RULE_CASES[] = {
    // Compound documents.
    {"OleWithoutAllocationSectorsGivesUp",
     [] {
       return Sectors({CompoundHeader(0, END_OF_CHAIN, {}), DirectorySector(u"WordDocument")});
     },
     Make<FileOLEAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"OleLastAllocationSectorUnreadableGivesUp",
     [] {
       return Sectors({CompoundHeader(0, END_OF_CHAIN, {0x00FFFFFF}), DirectorySector(u"WordDocument")});
     },
     Make<FileOLEAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"OleDirectoryUnreadableSmallIsUnknownKind",
     [] {
       return Sectors({CompoundHeader(0x00FFFFFF, END_OF_CHAIN, {0}),
                       NumberSector(FREE, {{0, 0xFFFFFFFD}, {1, 1}, {2, END_OF_CHAIN}}), Bytes(1024, 0x41)});
     },
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(4 * 512), 38},
    {"OleDirectoryUnreadableLargeGivesUp",
     [] {
       return Sectors({CompoundHeader(0x00FFFFFF, 0, FULL_HEADER_LIST),
                       NumberSector(1, {{127, END_OF_CHAIN}}), NumberSector(0)});
     },
     Make<FileOLEAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"OleDirectoryUnreadableUnderTenMegabytesKept",
     [] {
       return Sectors(
           {CompoundHeader(0x00FFFFFF, END_OF_CHAIN, FULL_HEADER_LIST), NumberSector(0), NumberSector(0)});
     },
     Make<FileOLEAnalyser>(), 1000000, 1, DeviceEnd, 38},
    // An extension sector that names itself as the next one ends the chain instead of looping.
    {"OleExtensionChainLoopEnds",
     [] {
       return Sectors({CompoundHeader(2, 0, FULL_HEADER_LIST), NumberSector(1, {{127, 0}}), NumberSector(0),
                       DirectorySector(u"VisioDocument")});
     },
     Make<FileOLEAnalyser>(), 1000000, 1, DeviceEnd, 61},
    // A climbing chain is walked for at most 517 sectors (all a 4 GiB document needs):
    // the unreadable sector the 531st link names is never read.
    {"OleExtensionChainWalkedToItsLimit",
     [] {
       Bytes b = CompoundHeader(601, 0, std::vector<uint32_t>(109, 600));
       for (uint32_t i = 0; i < 600; ++i) {
         const uint32_t next = i < 530 ? i + 1 : (i == 530 ? 0x00FFFFFF : END_OF_CHAIN);
         const Bytes link = NumberSector(600, {{127, next}});
         b.insert(b.end(), link.begin(), link.end());
       }
       const Bytes fat = NumberSector(0);
       const Bytes dir = DirectorySector(u"Scene");
       b.insert(b.end(), fat.begin(), fat.end());
       b.insert(b.end(), dir.begin(), dir.end());
       return b;
     },
     Make<FileOLEAnalyser>(), 1000000, 1, DeviceEnd, 34},
    {"OleExtensionSectorUnreadableGivesUp",
     [] {
       return Sectors({CompoundHeader(2, 0x00FFFFFF, FULL_HEADER_LIST), NumberSector(0), NumberSector(0),
                       DirectorySector(u"Book")});
     },
     Make<FileOLEAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"OleLengthFromTheLastAllocationSector",
     [] {
       return Sectors({CompoundHeader(1, END_OF_CHAIN, {0}),
                       NumberSector(FREE, {{0, 0xFFFFFFFD}, {1, END_OF_CHAIN}, {2, END_OF_CHAIN}}),
                       DirectorySector(u"Workbook"), Bytes(512, 0x42)});
     },
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(4 * 512), 66},
    // The directory read on past its first sector: only inside the file, the size limit
    // and the device, once per sector, and only the root's own streams count.
    {"OleWordStreamInTheSecondDirectorySector", EditedLetter([](Bytes&) {}), Make<FileOLEAnalyser>(), 1000000,
     1, Fixed(LETTER_SIZE), 20},
    {"OleDirectoryLinkToItselfEnds", EditedLetter([](Bytes& b) { PutLE32(b, LetterLink(15), 15); }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 38},
    {"OleDirectoryLoopBackEnds", EditedLetter([](Bytes& b) { PutLE32(b, LetterLink(16), 15); }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 20},
    {"OleDirectoryLinkPastTheDeviceEnds",
     EditedLetter([](Bytes& b) { PutLE32(b, LetterLink(15), 0x00FFFFFF); }), Make<FileOLEAnalyser>(), 1000000,
     1, Fixed(LETTER_SIZE), 38},
    {"OleDirectoryLinkFreeEnds", EditedLetter([](Bytes& b) { PutLE32(b, LetterLink(15), FREE); }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 38},
    // The second directory sector copied just past the file's allocated sectors, where a
    // damaged link points: on the device, but not part of this document, so not read.
    {"OleDirectoryLinkPastTheFileNotFollowed", EditedLetter([](Bytes& b) {
       const Bytes second(b.begin() + LETTER_DIRECTORY + SECTOR_SIZE,
                          b.begin() + LETTER_DIRECTORY + 2 * SECTOR_SIZE);
       b.insert(b.end(), second.begin(), second.end());
       PutLE32(b, LetterLink(15), static_cast<uint32_t>(LETTER_SIZE / SECTOR_SIZE - 1));
     }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 38},
    {"OleDirectoryReadUpToTheSizeLimit", EditedLetter([](Bytes&) {}), Make<FileOLEAnalyser>(), LETTER_SIZE, 1,
     Fixed(LETTER_SIZE), 20},
    {"OleDirectoryNotReadPastTheSizeLimit", EditedLetter([](Bytes&) {}), Make<FileOLEAnalyser>(),
     LETTER_SIZE - 1, 1, Fixed(LETTER_SIZE), 38},
    {"OleDirectoryReadForSixtyFourSectors", [] { return LongDirectory(LONG_DIRECTORY_SECTORS, 4 * 64 - 1); },
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LONG_DIRECTORY_SIZE), 20},
    {"OleDirectoryNotReadPastSixtyFourSectors", [] { return LongDirectory(LONG_DIRECTORY_SECTORS, 4 * 64); },
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LONG_DIRECTORY_SIZE), 38},
    {"OleSiblingLinksThatLoopEnd", EditedLetter([](Bytes& b) {
       PutLE32(b, LetterEntry(5) + 68, 1);
       PutLE32(b, LetterEntry(6) + 72, 6);
     }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 20},
    {"OleRootChildPastTheEntriesGivesNoKind",
     EditedLetter([](Bytes& b) { PutLE32(b, LetterEntry(0) + 76, 1000); }), Make<FileOLEAnalyser>(), 1000000,
     1, Fixed(LETTER_SIZE), 38},
    // An embedded object's streams sit in a storage below the root.
    {"OleWordStreamInsideAStorageIsNotTheDocument", EditedLetter([](Bytes& b) {
       b[LetterEntry(4) + 66] = 1;
       PutLE32(b, LetterEntry(4) + 68, FREE);
       PutLE32(b, LetterEntry(4) + 76, 5);
     }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 38},
    {"OleStorageNamedWordDocumentIsNotTheStream", EditedLetter([](Bytes& b) { b[LetterEntry(5) + 66] = 1; }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 38},
    // Further on, the rules' precedence holds: a workbook over a letter.
    {"OleLaterWorkbookStreamWinsOverWord",
     EditedLetter([](Bytes& b) { NameEntry(b, LetterEntry(6), u"Workbook"); }), Make<FileOLEAnalyser>(),
     1000000, 1, Fixed(LETTER_SIZE), 66},
    // The first four entries name a kind: nothing further on changes it.
    {"OleFirstEntriesKeepTheirKind", EditedLetter([](Bytes& b) {
       NameEntry(b, LetterEntry(3), u"WordDocument");
       NameEntry(b, LetterEntry(6), u"PowerPoint Document");
     }),
     Make<FileOLEAnalyser>(), 1000000, 1, Fixed(LETTER_SIZE), 20},
    // ZIP: the first local header must carry a known method and a sane name length. bzip2
    // (12) and LZMA (14) members are measured like any other.
    {"ZipBzip2MethodTaken", [] { return Edited("plain.zip", [](Bytes& b) { PutLE16(b, 8, 12); }); },
     Make<FileZIPAnalyser>(), 1000000, 1, [](const Bytes&) { return FileSize("plain.zip"); }, 67},
    {"ZipUnknownMethodRefused", [] { return Edited("plain.zip", [](Bytes& b) { PutLE16(b, 8, 50); }); },
     Make<FileZIPAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"ZipLongNameRefused", [] { return Edited("plain.zip", [](Bytes& b) { PutLE16(b, 26, 1041); }); },
     Make<FileZIPAnalyser>(), 1000000, 0, Fixed(0), 0},
    // A member with a data descriptor whose data runs past the size limit cannot be proven.
    {"ZipDescriptorMemberPastTheSizeLimitGivesUp", [] { return ReadDocumentCorpusFile("streamed.zip"); },
     Make<FileZIPAnalyser>(), 40, 0, Fixed(0), 0},
    // Deflate data that zlib cannot read: the member still ends at the descriptor that
    // matches its length.
    {"ZipDamagedDeflateDataEndsAtItsDescriptor",
     [] {
       return Edited("streamed.zip", [](Bytes& b) {
         const size_t data = 30 + GetLE16(b, 26) + GetLE16(b, 28);
         b[data] = 0xFF;  // an invalid block type
       });
     },
     Make<FileZIPAnalyser>(), 1000000, 1, [](const Bytes&) { return FileSize("streamed.zip"); }, 67},
    // Without the descriptor the member cannot be closed: the archive is not listed.
    {"ZipDescriptorMissingGivesUp",
     [] {
       return Edited("streamed.zip", [](Bytes& b) {
         const size_t data = 30 + GetLE16(b, 26) + GetLE16(b, 28);
         b[data] = 0xFF;
         for (size_t i = data; i + 4 <= b.size(); ++i) {
           if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 7 && b[i + 3] == 8) b[i + 2] = 9;
         }
       });
     },
     Make<FileZIPAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"ZipCutByTheDeviceEnd",
     [] {
       Bytes b = ReadDocumentCorpusFile("plain.zip");
       PutLE32(b, 18, 5000);  // the first member claims more data than the device holds
       return b;
     },
     Make<FileZIPAnalyser>(), 1000000, 1, DeviceEnd, 0},
    // PDF.
    {"PdfWithoutEndGivesUp",
     [] {
       Bytes b = ReadDocumentCorpusFile("letter.pdf");
       b.resize(b.size() / 2);
       return b;
     },
     Make<FilePDFAnalyser>(), 1000000, 0, Fixed(0), 0},
    // Unrelated data after the end whose first bytes happen to be text is no update: the
    // document ends after its "%%EOF" line instead of running on to the size limit.
    {"PdfFollowedByDataStartingWithTwoTextBytesEnds",
     [] {
       Bytes b = ReadDocumentCorpusFile("letter.pdf");
       const Bytes tail = {'Q', 'J', 0x89, 0x79, 0xF6, 0xB2, 0xBE, 0x84};
       b.insert(b.end(), tail.begin(), tail.end());
       b.resize(b.size() + 3000, 0xA5);
       return b;
     },
     Make<FilePDFAnalyser>(), 1000000, 1, [](const Bytes&) { return FileSize("letter.pdf"); }, 45},
    {"PdfEndingAtTheDeviceEnd",
     [] {
       Bytes b = Text("%PDF-1.4\n");
       b.resize(SECTOR_SIZE * 5 - 5, ' ');
       const Bytes end = Text("%%EOF");
       b.insert(b.end(), end.begin(), end.end());
       return b;
     },
     Make<FilePDFAnalyser>(), 1000000, 1, Fixed(SECTOR_SIZE * 5), 45, true},
    // tar.
    {"TarHugeMemberCutAtTheDeviceEnd",
     [] {
       return Edited("members.tar", [](Bytes& b) {
         std::memcpy(b.data() + 124, "77777777777", 11);
         FixTarChecksum(b, 0);
       });
     },
     Make<FileTARAnalyser>(), 1000000, 1, DeviceEnd, 0},
    {"TarHeaderWithoutMagicEndsTheArchive",
     [] { return Edited("members.tar", [](Bytes& b) { std::memcpy(b.data() + 1536 + 257, "xxxxx", 5); }); },
     Make<FileTARAnalyser>(), 1000000, 1, Fixed(1536), 0},
    {"TarSizeLimitStopsTheWalk", [] { return ReadDocumentCorpusFile("members.tar"); },
     Make<FileTARAnalyser>(), 1000, 1, Fixed(1536), 0},
    // RTF.
    {"RtfZeroByteEndsTheDocument", [] { return Edited("letter.rtf", [](Bytes& b) { b[100] = 0; }); },
     Make<FileRTFAnalyser>(), 1000000, 1, Fixed(100), 0},
    {"RtfEscapedBackslashBeforeTheClosingBrace", [] { return Text("{\\rtf1 x\\\\}tail"); },
     Make<FileRTFAnalyser>(), 1000000, 1, Fixed(11), 0},
    {"RtfNeverClosedCutJustPastTheLimit", [] { return Text("{\\rtf1 {" + std::string(3000, 'a')); },
     Make<FileRTFAnalyser>(), 1000, 1, Fixed(1001), 0},
    {"RtfRunningIntoTheDeviceEnd",
     [] {
       Bytes b = Text("{\\rtf1 ");
       b.resize(SECTOR_SIZE * 5, 'a');
       return b;
     },
     Make<FileRTFAnalyser>(), 1000000, 1, Fixed(SECTOR_SIZE * 5), 0, true},
    // UTF-16 HTML.
    {"Utf16HtmlWithoutOpeningTagGivesUp", [] { return Utf16("<!DOCTYPE x>\n<body>text</body>\n"); },
     Make<FileUnicodeHTMAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"Utf16HtmlNotStartingWithTagOrDeclarationGivesUp", [] { return Utf16("<p>a</p><html></html>\n"); },
     Make<FileUnicodeHTMAnalyser>(), 1000000, 0, Fixed(0), 0},
    {"Utf16HtmlStopsAtNoncharacter",
     [] {
       Bytes b = Utf16("<HTML><body>abc");
       b.push_back(0xFF);
       b.push_back(0xFF);
       const Bytes more = Utf16("</html>\n");
       b.insert(b.end(), more.begin() + 2, more.end());
       return b;
     },
     Make<FileUnicodeHTMAnalyser>(), 1000000, 1, Fixed(2 + 2 * 15), 30},
    {"Utf16HtmlClosingTagAtTheDeviceEnd",
     [] {
       Bytes b = Utf16("<html><body>");
       b.resize(SECTOR_SIZE * 3 - 14, 0x20);  // spaces as UTF-16 units 0020
       const Bytes end = Utf16("</HTML>");
       b.insert(b.end(), end.begin() + 2, end.end());
       return b;
     },
     Make<FileUnicodeHTMAnalyser>(), 1000000, 1, Fixed(SECTOR_SIZE * 3), 30, true},
    {"Utf16HtmlWithoutClosingTagCutAtOneMebibyte",
     [] {
       Bytes b = Utf16("<html><body>");
       b.resize(1100000, 0x61);  // "aa" units: 6161
       return b;
     },
     Make<FileUnicodeHTMAnalyser>(), 1000000, 1, Fixed(1048578), 30},
};

// The entries the letter.doc edits above rely on.
TEST(LetterDocLayout, AsTheEditsExpect) {
  const Bytes b = ReadDocumentCorpusFile("letter.doc");
  ASSERT_EQ(static_cast<int64_t>(b.size()), LETTER_SIZE);
  EXPECT_EQ(GetLE32(b, 48), LETTER_FIRST_DIRECTORY);
  EXPECT_EQ(GetLE32(b, 76), 0u);
  EXPECT_EQ(GetLE32(b, LetterLink(LETTER_FIRST_DIRECTORY)), LETTER_FIRST_DIRECTORY + 1);
  EXPECT_EQ(GetLE32(b, LetterLink(LETTER_FIRST_DIRECTORY + 1)), END_OF_CHAIN);
  const std::u16string names[] = {u"Root Entry",           u"\1CompObj",   u"\1Ole", u"1Table",
                                  u"\5SummaryInformation", u"WordDocument"};
  for (size_t e = 0; e < std::size(names); ++e) {
    SCOPED_TRACE(e);
    for (size_t i = 0; i < names[e].size(); ++i) EXPECT_EQ(GetLE16(b, LetterEntry(e) + 2 * i), names[e][i]);
  }
  EXPECT_EQ(GetLE32(b, LetterEntry(0) + 76), 1u);
  EXPECT_EQ(GetLE32(b, LetterEntry(4) + 68), 5u);
  EXPECT_EQ(GetLE32(b, LetterEntry(4) + 72), 6u);
}

class DocumentRules : public testing::TestWithParam<RuleCase> {};

TEST_P(DocumentRules, StopsOrGivesUpAsTheRuleSays) {
  const RuleCase& c = GetParam();
  const int64_t limit = c.limit;
  Bytes image = c.build();
  PadWithZeros(image);
  if (!c.lastOnDevice) image.resize(image.size() + 4 * SECTOR_SIZE, 0);
  BoundsCheckingDev device(image);
  const auto analyser = c.analyser();
  const Measured m = MeasureWith(*analyser, device, 0, limit);
  EXPECT_EQ(m.result, c.result);
  EXPECT_EQ(m.length, c.length(device.Bytes()));
  if (c.type != 0) {
    EXPECT_EQ(m.typeId, c.type);
  }
}

INSTANTIATE_TEST_SUITE_P(EditedAndBuilt, DocumentRules, testing::ValuesIn(RULE_CASES),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora::test
