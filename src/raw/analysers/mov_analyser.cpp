#include "raw/analysers/mov_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/movie_piece_search.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

FileMOVAnalyser::FileMOVAnalyser() { typeId = 39; }

void FileMOVAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("moov"), this, 4);
  AddSignature(table, SignatureBytes("mdat"), this, 4);
  AddSignature(table, SignatureBytes("ftypqt"), this, 4);
}

int32_t FileMOVAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 4, "moov") && !HasBytesAt(s, 4, "mdat") && !HasBytesAt(s, 4, "ftypqt")) return 0;
  info.typeId = 39;
  return 1;
}

// Top-level atoms: BE32 size (1: a BE64 size follows the type), then the type. The walk
// takes only the atoms a QuickTime movie holds at its top level, compared exactly, and has
// no size limit of its own: a movie's mdat may be far larger than any other carved file.
int32_t FileMOVAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  constexpr int64_t SIZE_LIMIT = int64_t{1} << 31;
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = 0;
  while (true) {
    const uint8_t* p = reader.GetBytes(pos, 8);
    if (p == nullptr) break;
    const ByteSpan atom(p, 8);
    int64_t size = *ReadBE32(atom, 0);
    const bool known = HasBytesAt(atom, 4, "free") || HasBytesAt(atom, 4, "skip") ||
                       HasBytesAt(atom, 4, "mdat") || HasBytesAt(atom, 4, "pnot") ||
                       HasBytesAt(atom, 4, "moov") || HasBytesAt(atom, 4, "wide") ||
                       HasBytesAt(atom, 4, "ftyp");
    if (size == 1) {
      const uint8_t* large = reader.GetBytes(pos + 8, 8);
      if (large == nullptr) break;
      const uint64_t size64 = *ReadBE64(ByteSpan(large, 8), 0);
      // A 64-bit size must at least cover its 16-byte header; sizes near 2^63 would
      // overflow the position.
      if (size64 < 16 || size64 > (uint64_t{1} << 62)) break;
      size = static_cast<int64_t>(size64);
    } else if (size >= SIZE_LIMIT || size < 8) {
      break;
    }
    if (!known) break;
    pos += size;
  }
  info.length = pos;
  // A movie whose media data is followed by foreign bytes may go on after them.
  FollowMoviePieces(info, device, RawPieceSearch());
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& QuickTimeFamily() {
  static constexpr RawTypeDecl types[] = {
      {39, RawCategory::Multimedia, 6, u"MOV Multimedia file(.mov)", u"MOV", 115},
  };
  static constexpr int32_t served0[] = {39};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMOVAnalyser>, 39, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mov", types, analysers};
  return family;
}

}  // namespace velmora
