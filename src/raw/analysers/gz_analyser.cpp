#include "raw/analysers/gz_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// ID1 ID2 (1F 8B) and compression method 8 (deflate). A gzip member's end is only known by
// inflating it, so every gzip file is carved the size limit long; unzip tools stop at the
// member's end and ignore the rest.
FileGZAnalyser::FileGZAnalyser() { typeId = 28; }

void FileGZAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x1F\x8B\x08"), this);
}

int32_t FileGZAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 28;
  info.length = RawMaxFileSize();
  return 1;
}

int32_t FileGZAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev*) {
  info.length = RawMaxFileSize();
  return 1;
}

}  // namespace velmora
