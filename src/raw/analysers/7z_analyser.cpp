#include "raw/analysers/7z_analyser.h"

#include <limits>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Signature header (32 bytes): signature (6), major (6) and minor (7) version, start header
// CRC (8), next header offset (64-bit at 12, counted from byte 32), next header size (20),
// next header CRC (28). The next header is the last thing in the archive.
constexpr int64_t SIGNATURE_HEADER_SIZE = 32;

}  // namespace

File7zAnalyser::File7zAnalyser() { typeId = 68; }

void File7zAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("7z\xBC\xAF\x27\x1C"), this);
}

int32_t File7zAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 68;
  return 1;
}

int32_t File7zAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* p = reader.GetBytes(0, SIGNATURE_HEADER_SIZE);
  if (p == nullptr) return 0;
  const ByteSpan header(p, SIGNATURE_HEADER_SIZE);
  const uint64_t offset = ReadLE64(header, 12).value_or(0);
  const uint64_t size = ReadLE64(header, 20).value_or(0);
  if (header[6] != 0 || size == 0) return 0;
  // The archive must end on the device, counted from its own first sector; the sum is
  // checked against that before it is formed, so hostile sizes cannot overflow it.
  const int64_t sectors = device->GetSectorCount() - info.startSector;
  if (sectors <= 0 || sectors > std::numeric_limits<int64_t>::max() / SECTOR_SIZE) return 0;
  const uint64_t deviceBytes = static_cast<uint64_t>(sectors * SECTOR_SIZE);
  if (offset > deviceBytes || size > deviceBytes - offset ||
      SIGNATURE_HEADER_SIZE > static_cast<int64_t>(deviceBytes - offset - size)) {
    return 0;
  }
  info.length = SIGNATURE_HEADER_SIZE + static_cast<int64_t>(offset + size);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& SevenZipFamily() {
  static constexpr RawTypeDecl types[] = {
      {68, RawCategory::Archives, 6, u"7zip archive file(.7z)", u"7Z", 0},
  };
  static constexpr int32_t served0[] = {68};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<File7zAnalyser>, 68, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"7z", types, analysers};
  return family;
}

}  // namespace velmora
