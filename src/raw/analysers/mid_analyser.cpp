#include "raw/analysers/mid_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// "MThd" with a header length of 6 (big-endian), format (8: 0, 1 or 2), track count (10),
// division (12); then the tracks, each "MTrk" with a big-endian length, back to back.
constexpr int64_t FIRST_TRACK = 14;
constexpr int64_t CHUNK_HEADER = 8;

}  // namespace

FileMIDAnalyser::FileMIDAnalyser() { typeId = 35; }

void FileMIDAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("MThd\0\0\0\x06"), this);
}

int32_t FileMIDAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (ReadBE16(s, 8).value_or(0xFFFF) > 2 || ReadLE16(s, 10).value_or(0) == 0) return 0;
  info.typeId = 35;
  return 1;
}

int32_t FileMIDAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t max = RawMaxFileSize();
  int64_t pos = FIRST_TRACK;
  while (pos <= max) {
    const uint8_t* chunk = reader.GetBytes(pos, CHUNK_HEADER);
    if (chunk == nullptr) break;
    const ByteSpan header(chunk, CHUNK_HEADER);
    if (!HasTextAtIgnoringCase(header, 0, "MTrk")) break;
    pos += CHUNK_HEADER + ReadBE32(header, 4).value_or(0);
  }
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& MidiFamily() {
  static constexpr RawTypeDecl types[] = {
      {35, RawCategory::Multimedia, 5, u"Musical Instrument Digital Interface file(.mid)", u"MID", 114},
  };
  static constexpr int32_t served0[] = {35};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMIDAnalyser>, 35, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mid", types, analysers};
  return family;
}

}  // namespace velmora
