#include "raw/analysers/3gp_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"

namespace velmora {

void File3GPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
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
  return iso_box::MeasureFileLength(info, device);
}

}  // namespace velmora
