#include "raw/analysers/one_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

// A OneNote section file starts with its file-type GUID {7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}
// in its on-disk byte order. Its size lies deeper in the header than one sector shows
// reliably, so the file is carved a fixed 1 MiB.
FileONEAnalyser::FileONEAnalyser() { typeId = 44; }

void FileONEAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xE4\x52\x5C\x7B\x8C\xD8\xA7\x4D\xAE\xB1\x53\x78\xD0\x29\x96\xD3"),
               this);
}

int32_t FileONEAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 44;
  info.length = 1048576;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& OneNoteFamily() {
  static constexpr RawTypeDecl types[] = {
      {44, RawCategory::Documents, 5, u"Microsoft OneNote file(.one)", u"ONE", 149},
  };
  static constexpr int32_t served0[] = {44};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileONEAnalyser>, 44, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"one", types, analysers};
  return family;
}

}  // namespace velmora
