#include "raw/analysers/asf_analyser.h"

#include <cstdint>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/byte_window_reader.h"

namespace velmora {

void FileASFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"),
               this);
}

int32_t FileASFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 5;
  return 1;
}

namespace {

// Top-level objects: a 16-byte GUID and a 64-bit little-endian size that counts the 24-byte
// object header. A file is a header object, a data object and, optionally, index objects.
constexpr const char* OBJECT_GUIDS[3] = {
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",  // header
    "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",  // data
    "\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB",  // simple index
};
constexpr int64_t FOUR_GIB = int64_t{1} << 32;

}  // namespace

// A size that runs past the size limit ends the walk there; past 4 GiB as well, it is taken
// for damage and the file is cut at the limit.
int32_t FileASFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  const int64_t limit = RawMaxFileSize();
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const uint8_t* p = reader.GetBytes(pos, 24);
    // The index is optional: a file that ends with its data object where the device ends
    // is complete.
    if (p == nullptr && i == 2 && EndsInsideDevice(reader, pos)) break;
    if (p == nullptr) return 0;
    const ByteSpan object(p, 24);
    if (!HasBytesAt(object, 0, std::string_view(OBJECT_GUIDS[i], 16))) {
      if (i == 2) break;
      return 0;
    }
    const uint64_t size = *ReadLE64(object, 16);
    pos = size > static_cast<uint64_t>(INT64_MAX - pos) ? INT64_MAX : pos + static_cast<int64_t>(size);
    if (pos > limit) {
      if (pos > FOUR_GIB) pos = limit;
      break;
    }
  }
  info.length = pos;
  return 1;
}

}  // namespace velmora
