#include "raw/analysers/3gp_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"
#include "raw/analysers/movie_piece_search.h"

namespace velmora {

void File3GPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  // The signature lies at byte 4, after the 32-bit size that opens the box.
  AddSignature(table, SignatureBytes("ftyp3g2a"), this, 4);
  AddSignature(table, SignatureBytes("ftyp3gp4"), this, 4);
  AddSignature(table, SignatureBytes("ftyp3gp5"), this, 4);
}

int32_t File3GPAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (!iso_box::HasFtypBrand(SectorSpan(sector), {"ftyp3g2a", "ftyp3gp4", "ftyp3gp5"})) return 0;
  info.typeId = 1;
  return 1;
}

int32_t File3GPAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  IRawFileAnalyser::MeasureLength(info, device);
  if (iso_box::MeasureFileLength(info, device, RawMaxFileSize()) == 0) return 0;
  // A clip whose media data is followed by foreign bytes may go on after them.
  FollowMoviePieces(info, device, RawPieceSearch());
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& Iso3gpFamily() {
  static constexpr RawTypeDecl types[] = {
      {1, RawCategory::Multimedia, 1, u"3GP Multimedia file(.3gp)", u"3GP", 110},
  };
  static constexpr int32_t served0[] = {1};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<File3GPAnalyser>, -1, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"3gp", types, analysers};
  return family;
}

}  // namespace velmora
