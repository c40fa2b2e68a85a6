#include "raw/analysers/au_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// ".snd" header, all big-endian: data offset (header size, at least 24) at 4, data size at
// 8 (FFFFFFFF = unknown, as streaming writers leave it), encoding, rate, channels.
void FileAUAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(".snd"), this);
}

int32_t FileAUAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint32_t headerSize = ReadBE32(s, 4).value_or(0);
  const uint32_t dataSize = ReadBE32(s, 8).value_or(0xFFFFFFFF);
  if (headerSize <= 23 || dataSize == 0xFFFFFFFF) {
    info.length = 0;
    return 0;
  }
  info.typeId = 6;
  info.length = static_cast<int64_t>(headerSize) + dataSize;
  return 1;
}

}  // namespace velmora
