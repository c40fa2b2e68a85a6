#include "raw/analysers/amr_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

FileAnalyser_amr::FileAnalyser_amr() { typeId = 81; }

void FileAnalyser_amr::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("#!AMR\n"), this);
}

int32_t FileAnalyser_amr::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // The first frame header: padding bits 7, 1 and 0 are zero, and no frame starts with
  // four zero bytes.
  if ((s[6] & 0x83) != 0 || (s[6] == 0 && s[7] == 0 && s[8] == 0 && s[9] == 0)) return 0;
  info.typeId = 81;
  return 1;
}

namespace {

// Frame sizes in bytes (header byte included) of the eight speech modes of AMR narrow-band
// (4.75 to 12.2 kbit/s).
constexpr int64_t FRAME_SIZES[8] = {13, 14, 16, 18, 20, 21, 27, 32};
constexpr int64_t MAGIC_SIZE = 6;  // "#!AMR\n"
constexpr int64_t MIN_STREAM = 512;

}  // namespace

// Frames follow the magic back to back, each led by a header byte: padding bit 7, mode in
// bits 3..6, quality bit 2, padding bits 1 and 0. A header with a padding bit set, or four
// zero bytes, ends the stream; so does the device's end after a complete frame.
int32_t FileAnalyser_amr::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = MAGIC_SIZE;
  while (true) {
    const uint8_t* p = reader.GetBytes(pos, 4);
    if (p == nullptr) {
      if (reader.GetBytes(pos, 1) != nullptr || !EndsInsideDevice(reader, pos)) return 0;
      break;
    }
    if ((p[0] & 0x83) != 0 || (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)) break;
    pos += FRAME_SIZES[(p[0] >> 3) & 7];
  }
  if (pos < MIN_STREAM) return 0;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& AmrFamily() {
  static constexpr RawTypeDecl types[] = {
      {81, RawCategory::Multimedia, 19, u"Adaptive Multi-Rate(.amr)", u"AMR", 0},
  };
  static constexpr int32_t served0[] = {81};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAnalyser_amr>, 81, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"amr", types, analysers};
  return family;
}

}  // namespace velmora
