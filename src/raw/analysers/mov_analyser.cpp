#include "raw/analysers/mov_analyser.h"

#include <limits>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"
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
  constexpr int32_t MAX_ATOMS = 400000;
  ByteWindowReader reader(device, info.startSector);
  const iso_box::BoxWalk walk = iso_box::WalkBoxes(
      reader, 0, std::numeric_limits<int64_t>::max(), MAX_ATOMS, [](const iso_box::BoxHeader& atom) {
        const bool known = atom.Is("free") || atom.Is("skip") || atom.Is("mdat") || atom.Is("pnot") ||
                           atom.Is("moov") || atom.Is("wide") || atom.Is("ftyp");
        // A 32-bit size of 2^31 or more is taken for damage; a 64-bit one may be any size.
        return known && atom.size && (atom.headerSize == 16 || *atom.size < SIZE_LIMIT);
      });
  const int64_t pos = walk.pos;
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
