#include "raw/analysers/ogg_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

namespace {

// Page header: "OggS", version 0, header type (5; 02 = first page of a stream), granule
// position, serial, sequence, CRC, segment count (26), segment table (27). A first page
// with one segment has its packet at 28: a Theora identification header there ("\x80theora")
// marks a video stream; seen at 120 it belongs to a second stream's first page.
constexpr uint8_t BEGIN_OF_STREAM = 0x02;
constexpr char THEORA_ID[] = "\x80theora";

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
  } else {
    info.typeId = 74;
  }
  return 1;
}

// Not measured yet: a walk over the pages gives the length. Until that walk is written the
// analyser gives up, so its finds are recorded but not listed.
int32_t FileAnalyser_ogg::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
