#include "raw/analysers/gz_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/inflate_end.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// A member starts with ID1 ID2 (1F 8B) and compression method 8 (deflate).
bool MemberStartsAt(ByteWindowReader& reader, int64_t pos) {
  const uint8_t* b = reader.GetBytes(pos, 3);
  return b != nullptr && b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08;
}

}  // namespace

FileGZAnalyser::FileGZAnalyser() { typeId = 28; }

void FileGZAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x1F\x8B\x08"), this);
}

int32_t FileGZAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  // FLG (byte 3): the top three bits are reserved and a writer leaves them clear.
  if ((sector[3] & 0xE0) != 0) return 0;
  info.typeId = 28;
  return 1;
}

// A gzip member's end is known only by inflating it; zlib reads the header, the deflate data
// and the trailer, whose CRC-32 and size it checks. Members written one after another (gzip
// appends, pigz, log rotation) make one file, as gunzip reads them. A stream that would pass
// the size limit, or expand beyond 16 times it, is cut at the size limit: the file may be
// real but cannot be proven, and a deflate bomb must not keep the scan inflating.
int32_t FileGZAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  uint64_t budget = static_cast<uint64_t>(limit) * 16;
  int64_t pos = 0;
  bool anyMember = false;
  while (MemberStartsAt(reader, pos)) {
    const InflateResult member = InflateToEnd(reader, pos, DeflateWrapping::Gzip, limit, budget);
    if (member.status == InflateStatus::Ended) {
      pos = member.end;
      budget = member.inflated >= budget ? 0 : budget - member.inflated;
      anyMember = true;
      continue;
    }
    if (anyMember) break;  // a broken member after good ones: the file is the good ones
    if (member.status == InflateStatus::Invalid) return 0;
    // Too big to prove, or cut by the device's end: the old rule, the size limit, kept
    // inside the device.
    info.length = CutAtDeviceEnd(limit, device, info.startSector);
    return 1;
  }
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& GzipFamily() {
  static constexpr RawTypeDecl types[] = {
      {28, RawCategory::Archives, 2, u"GZIP compression file(.gz)", u"GZ", 163},
  };
  static constexpr int32_t served0[] = {28};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileGZAnalyser>, 28, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"gz", types, analysers};
  return family;
}

}  // namespace velmora
