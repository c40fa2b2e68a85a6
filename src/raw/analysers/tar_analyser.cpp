#include "raw/analysers/tar_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

// A member is a 512-byte header, then its data padded to whole 512-byte blocks. The size is
// 11 octal digits at 124; "ustar" at 257 marks POSIX and GNU headers.
constexpr int64_t BLOCK_SIZE = 512;
constexpr size_t SIZE_FIELD = 124;
constexpr size_t SIZE_DIGITS = 11;
constexpr size_t MAGIC = 257;
// A first byte above a space starts a member name; such a header must carry the magic.
// Zero blocks (the archive's end) and headers without a name pass this test.
constexpr int8_t NAME_START_ABOVE = 32;

// The size field as octal; any byte that is not an octal digit counts 0 (GNU's base-256
// sizes of huge members therefore read as small numbers or 0).
int64_t MemberSize(ByteSpan header) {
  int64_t size = 0;
  for (size_t i = 0; i < SIZE_DIGITS; ++i) {
    const uint8_t c = ReadU8(header, SIZE_FIELD + i).value_or(0);
    size = size * 8 + ((c >= '0' && c <= '7') ? c - '0' : 0);
  }
  return size;
}

}  // namespace

FileTARAnalyser::FileTARAnalyser() { typeId = 58; }

void FileTARAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ustar"), this, 257);
}

int32_t FileTARAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 58;
  return 1;
}

// The archive ends after the first header of size 0: the end-of-archive zero block, but
// also a directory or any other member without data.
int32_t FileTARAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  if (!WindowSpan(reader, 0, static_cast<int32_t>(BLOCK_SIZE))) return 0;
  int64_t pos = 0;
  while (true) {
    const std::optional<ByteSpan> header = WindowSpan(reader, pos, static_cast<int32_t>(BLOCK_SIZE));
    if (!header) break;
    const auto first = static_cast<int8_t>(ReadU8(*header, 0).value_or(0));
    if (first > NAME_START_ABOVE && !HasBytesAt(*header, MAGIC, "ustar")) {
      if (pos == 0) return 0;
      break;
    }
    const int64_t size = MemberSize(*header);
    pos += BLOCK_SIZE;
    if (size == 0) break;
    pos += (size + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
    if (pos > limit) break;
  }
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

}  // namespace velmora
