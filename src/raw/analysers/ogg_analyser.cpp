#include "raw/analysers/ogg_analyser.h"

#include <algorithm>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Page header: "OggS", version 0, header type (5; 02 = first page of a stream), granule
// position, serial, sequence, CRC, segment count (26), segment table (27). A first page
// with one segment has its packet at 28: a Theora identification header there ("\x80theora")
// marks a video stream; seen at 120 it belongs to a second stream's first page.
constexpr uint8_t BEGIN_OF_STREAM = 0x02;
constexpr char THEORA_ID[] = "\x80theora";
// An Opus stream's first packet is its identification header "OpusHead".
constexpr char OPUS_ID[] = "OpusHead";

}  // namespace

FileAnalyser_ogg::FileAnalyser_ogg() { typeId = 74; }

void FileAnalyser_ogg::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("OggS\0"), this);
}

int32_t FileAnalyser_ogg::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if ((s[5] & BEGIN_OF_STREAM) == 0) return 0;
  if (HasBytesAt(s, 28, THEORA_ID)) {
    info.typeId = 75;
  } else if (HasBytesAt(s, 120, THEORA_ID)) {
    info.typeId = 76;
  } else if (HasBytesAt(s, 28, OPUS_ID)) {
    info.typeId = RAW_TYPE_OPUS;
  } else {
    info.typeId = 74;
  }
  return 1;
}

// Pages follow each other back to back: 27 header bytes, the segment table (its length at
// 26) and the segments it sizes. The walk ends at the first position that does not start a
// page. A page is at most 27 + 255 + 255 x 255 = 65,307 bytes; anything larger is damage.
// Streams shorter than 3072 bytes are not taken for files.
int32_t FileAnalyser_ogg::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  constexpr int64_t PAGE_HEADER = 27;
  constexpr int64_t MAX_PAGE = 65308;
  constexpr int64_t MIN_STREAM = 3072;
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = 0;
  while (true) {
    // Only the header and the segment table are needed, so a last page that ends where the
    // device ends is still read.
    const uint8_t* p = reader.GetBytes(pos, PAGE_HEADER);
    if (p == nullptr || !HasBytesAt(ByteSpan(p, PAGE_HEADER), 0, SignatureBytes("OggS\0"))) break;
    const int64_t segments = p[26];
    const uint8_t* table =
        reader.GetBytes(pos + PAGE_HEADER, static_cast<int32_t>(std::max<int64_t>(segments, 1)));
    if (table == nullptr) break;
    int64_t page = PAGE_HEADER + segments;
    for (int64_t i = 0; i < segments; ++i) page += table[i];
    if (page >= MAX_PAGE) break;
    if (!EndsInsideDevice(reader, pos + page)) break;
    pos += page;
  }
  if (pos < MIN_STREAM) return 0;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& OggFamily() {
  static constexpr RawTypeDecl types[] = {
      {74, RawCategory::Multimedia, 12, u"OGG audio(.ogg)", u"OGG", 0},
      {76, RawCategory::Multimedia, 13, u"Ogg video file(.ogv)", u"OGV", 0},
      {75, RawCategory::Multimedia, 14, u"Ogg video file(.ogm)", u"OGM", 0},
      {RAW_TYPE_OPUS, RawCategory::Multimedia, 28, u"Opus audio(.opus)", u"OPUS", 0},
  };
  static constexpr int32_t served0[] = {74, 75, 76, RAW_TYPE_OPUS};
  static constexpr RawAnalyserDecl analysers[] = {{MakeRawAnalyser<FileAnalyser_ogg>, 74, served0, served0}};
  static constexpr RawAnalyserFamily family{"ogg", types, analysers};
  return family;
}

}  // namespace velmora
