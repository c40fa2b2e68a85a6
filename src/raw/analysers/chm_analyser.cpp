#include "raw/analysers/chm_analyser.h"

#include <limits>

#include "raw/analysers/analyser_util.h"

namespace velmora {

namespace {

// ITSF header: "ITSF", version, header length (8) = 96 for version 3, flags, time stamp,
// language, then two GUIDs (24, 40) that every CHM carries, then the header section table
// (offset, length of section 0 at 72, 80; of section 1 at 88, 96 in version 2 layout). In
// the files we carve, the 16 bytes at 96 are section 0: a 32-bit 510 (its length), a
// zero high half, and the 64-bit file size at 104 followed by zeros.
constexpr char ITSF_GUID_1[] = "\x10\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC";
constexpr char ITSF_GUID_2[] = "\x11\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC";

}  // namespace

FileCHMAnalyser::FileCHMAnalyser() { typeId = 11; }

void FileCHMAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ITSF"), this);
}

int32_t FileCHMAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (ReadLE32(s, 8).value_or(0) != 96) return 0;
  if (!HasBytesAt(s, 24, SignatureBytes(ITSF_GUID_1)) || !HasBytesAt(s, 40, SignatureBytes(ITSF_GUID_2)))
    return 0;
  if (ReadLE32(s, 96).value_or(0) != 510 || ReadLE32(s, 100).value_or(1) != 0) return 0;
  if (ReadLE32(s, 112).value_or(1) != 0 || ReadLE32(s, 116).value_or(1) != 0) return 0;
  const uint64_t size = ReadLE64(s, 104).value_or(0);
  // A size that does not fit a signed length is damage, not a file.
  if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
  info.typeId = 11;
  info.length = static_cast<int64_t>(size);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& ChmFamily() {
  static constexpr RawTypeDecl types[] = {
      {11, RawCategory::Documents, 2, u"CHM file(.chm)", u"CHM", 161},
  };
  static constexpr int32_t served0[] = {11};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileCHMAnalyser>, 11, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"chm", types, analysers};
  return family;
}

}  // namespace velmora
