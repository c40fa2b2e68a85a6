#include "raw/analysers/3gp_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"
#include "raw/byte_window_reader.h"

namespace velmora {

void File3GPAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ftyp3g2a"), this, 4);
  AddSignature(table, SignatureBytes("ftyp3gp4"), this, 4);
  AddSignature(table, SignatureBytes("ftyp3gp5"), this, 4);
}

int32_t File3GPAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasTextAtIgnoringCase(s, 4, "ftyp3g2a") && !HasTextAtIgnoringCase(s, 4, "ftyp3gp4") &&
      !HasTextAtIgnoringCase(s, 4, "ftyp3gp5"))
    return 0;
  info.typeId = 1;
  return 1;
}

int32_t File3GPAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  IRawFileAnalyser::MeasureLength(info, device);
  ByteWindowReader reader(device, info.startSector);
  const auto length = iso_box::Walk(reader, RawMaxFileSize());
  if (!length) return 0;
  info.length = *length;
  return 1;
}

}  // namespace velmora
