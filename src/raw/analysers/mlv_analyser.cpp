#include "raw/analysers/mlv_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

FileAnalyser_mlv::FileAnalyser_mlv() { typeId = 80; }

void FileAnalyser_mlv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("MLVI"), this);
}

int32_t FileAnalyser_mlv::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  // The file header block: its size (at 4) is at least 52; the file number (24) lies below
  // the file count (26) of a split recording, or both are 0.
  const uint16_t fileNumber = ReadLE16(s, 24).value_or(0);
  const uint16_t fileCount = ReadLE16(s, 26).value_or(0);
  if (ReadLE32(s, 4).value_or(0) < 52) return 0;
  if (!(fileNumber < fileCount || (fileNumber == 0 && fileCount == 0))) return 0;
  info.typeId = 80;
  return 1;
}

// Blocks follow each other back to back: a 4-byte type of letters and digits ("MLVI",
// "VIDF", "AUDF", "NULL" ...) and a 32-bit size that counts the whole block (at least its
// 16-byte header with the timestamp). The first position that holds no such block ends the
// file; so does the device's end after a complete block.
int32_t FileAnalyser_mlv::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  constexpr uint32_t MIN_BLOCK = 16;
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = 0;
  while (true) {
    const uint8_t* p = reader.GetBytes(pos, 8);
    if (p == nullptr) {
      if (reader.GetBytes(pos, 1) != nullptr || !EndsInsideDevice(reader, pos)) return 0;
      break;
    }
    const ByteSpan block(p, 8);
    bool named = true;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t c = block[i];
      named = named && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    }
    const uint32_t size = *ReadLE32(block, 4);
    if (size < MIN_BLOCK || !named) break;
    pos += size;
  }
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& MagicLanternFamily() {
  static constexpr RawTypeDecl types[] = {
      {80, RawCategory::Multimedia, 18, u"Magic Lantern Video(.mlv)", u"MLV", 0},
  };
  static constexpr int32_t served0[] = {80};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAnalyser_mlv>, 80, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mlv", types, analysers};
  return family;
}

}  // namespace velmora
