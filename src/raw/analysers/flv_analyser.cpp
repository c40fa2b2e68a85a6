#include "raw/analysers/flv_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

FileAnalyser_flv::FileAnalyser_flv() { typeId = 73; }

void FileAnalyser_flv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("FLV\x01"), this);
}

int32_t FileAnalyser_flv::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if ((s[4] & 0xFA) != 0 || ReadBE32(s, 5).value_or(0) < 9) return 0;
  info.typeId = 73;
  return 1;
}

// After the header (its size, BE32 at 5) come tags, each preceded by the BE32 size of the
// tag before it (11 header bytes + data; 0 before the first): tag type (1 byte), data size
// (BE24), timestamp (3 + 1), stream id (BE24, always 0), data. The file ends after the last
// previous-tag-size field, where the next four bytes start no tag.
int32_t FileAnalyser_flv::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  constexpr int64_t TAG_STEP = 15;  // previous-tag-size field + tag header
  constexpr uint8_t MAX_TAG_TYPE = 63;
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* h = reader.GetBytes(0, 9);
  if (h == nullptr) return 0;
  int64_t pos = *ReadBE32(ByteSpan(h, 9), 5);
  uint32_t previous = 0;
  while (true) {
    const uint8_t* p = reader.GetBytes(pos, TAG_STEP);
    // A file that ends with its last previous-tag-size field where the device ends.
    const uint8_t* last = p == nullptr ? reader.GetBytes(pos, 4) : nullptr;
    if (p == nullptr && last == nullptr) return 0;
    const ByteSpan tag(p != nullptr ? p : last, p != nullptr ? TAG_STEP : 4);
    const uint32_t field = *ReadBE32(tag, 0);
    const uint32_t expected = previous + 11;
    if (field != 0 && field != expected && *ReadBE16(tag, 0) != expected) return 0;
    if (p == nullptr) {
      if (!EndsInsideDevice(reader, pos + 4) || reader.GetBytes(pos + 4, 1) != nullptr) return 0;
      info.length = pos + 4;
      return 1;
    }
    const uint32_t dataSize = (uint32_t{tag[5]} << 16) | (uint32_t{tag[6]} << 8) | tag[7];
    previous = dataSize;
    if (tag[4] > MAX_TAG_TYPE || dataSize == 0 || tag[12] != 0 || tag[13] != 0 || tag[14] != 0) {
      info.length = pos + 4;
      return 1;
    }
    pos += TAG_STEP + dataSize;
  }
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& FlashVideoFamily() {
  static constexpr RawTypeDecl types[] = {
      {73, RawCategory::Multimedia, 11, u"Macromedia Flash Video file(.flv)", u"FLV", 0},
  };
  static constexpr int32_t served0[] = {73};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAnalyser_flv>, 73, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"flv", types, analysers};
  return family;
}

}  // namespace velmora
