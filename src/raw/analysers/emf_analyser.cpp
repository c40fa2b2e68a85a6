#include "raw/analysers/emf_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// The first record of an EMF is EMR_HEADER: type 1, record size, bounds and frame
// rectangles, then at 40 the signature " EMF", version (44), nBytes = the file size (48),
// nRecords (52), nHandles (16-bit at 56) and a reserved 16-bit word that is 0 (58).
FileEMFAnalyser::FileEMFAnalyser() { typeId = 23; }

void FileEMFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(" EMF"), this, 40);
}

int32_t FileEMFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint32_t size = ReadLE32(s, 48).value_or(0);
  if (ReadLE16(s, 58).value_or(1) != 0 || size == 0) return 0;
  info.typeId = 23;
  info.length = size;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& EmfFamily() {
  static constexpr RawTypeDecl types[] = {
      {23, RawCategory::Graphics, 8, u"Enhanced Metafile(.emf)", u"EMF", 132},
  };
  static constexpr int32_t served0[] = {23};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileEMFAnalyser>, 23, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"emf", types, analysers};
  return family;
}

}  // namespace velmora
