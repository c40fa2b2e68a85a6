#include "raw/analysers/mp4_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"
#include "raw/analysers/movie_piece_search.h"

namespace velmora {

FileMP4Analyser::FileMP4Analyser() { typeId = 41; }

void FileMP4Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ftypisom"), this, 4);
  AddSignature(table, SignatureBytes("ftypmp42"), this, 4);
  AddSignature(table, SignatureBytes("ftypM4V "), this, 4);
  AddSignature(table, SignatureBytes("ftypM4A "), this, 4);
}

int32_t FileMP4Analyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  // iTunes audio ("M4A ") is listed apart from video.
  if (iso_box::HasFtypBrand(SectorSpan(sector), {"ftypM4A "})) {
    info.typeId = 90;
    return 1;
  }
  if (!iso_box::HasFtypBrand(SectorSpan(sector), {"ftypisom", "ftypmp42", "ftypM4V "})) return 0;
  info.typeId = 41;
  return 1;
}

int32_t FileMP4Analyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  IRawFileAnalyser::MeasureLength(info, device);
  if (iso_box::MeasureFileLength(info, device) == 0) return 0;
  // A clip whose media data is followed by foreign bytes may go on after them.
  FollowMoviePieces(info, device);
  return 1;
}

}  // namespace velmora
