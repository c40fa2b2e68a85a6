/*
 * Recognises DjVu documents by their opening bytes and takes the file length from the size of the
 * FORM chunk. The header check accepts every sector it is given, so the signature is the only test
 * of content until the length is measured.
 */
#include "raw/analysers/djv_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// "AT&T" then one IFF85 chunk "FORM" whose big-endian size (at 8) counts from byte 12.
constexpr uint32_t MIN_FORM_SIZE = 12;
// 500 MiB (500 * 1048576).
constexpr uint32_t MAX_FORM_SIZE = 524288000;

}  // namespace

FileAnalyser_djv::FileAnalyser_djv() { typeId = 82; }

void FileAnalyser_djv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("AT&TFORM"), this);
}

int32_t FileAnalyser_djv::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 82;
  return 1;
}

int32_t FileAnalyser_djv::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* p = reader.GetBytes(0, 12);
  if (p == nullptr) return 0;
  // A failed read becomes 0, which the minimum below refuses.
  const uint32_t size = ReadBE32(ByteSpan(p, 12), 8).value_or(0);
  if (size < MIN_FORM_SIZE || size > MAX_FORM_SIZE) return 0;
  // The size leaves out the 12 bytes before it ends, so a stored 1000 gives a file of 1012 bytes.
  info.length = static_cast<int64_t>(size) + 12;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& DjvuFamily() {
  static constexpr RawTypeDecl types[] = {
      {82, RawCategory::Documents, 12, u"DjVu file(.djv)", u"DJV", 0},
  };
  static constexpr int32_t served0[] = {82};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileAnalyser_djv>, 82, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"djv", types, analysers};
  return family;
}

}  // namespace velmora
