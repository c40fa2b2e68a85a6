#include "raw/analysers/tar_analyser.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

// A member is a 512-byte header, then its data padded to whole 512-byte blocks. The size is
// 11 octal digits at 124 (or, from GNU tar for huge members, a base-256 number marked by bit
// 7 of its first byte); the header checksum (8 bytes at 148, octal) is the sum of the
// header's bytes with the checksum field counted as spaces. Two zero blocks end the archive,
// and tar fills the last record (20 blocks by default, 10240 bytes) with zeros.
constexpr int64_t BLOCK_SIZE = 512;
constexpr int64_t RECORD_SIZE = 20 * BLOCK_SIZE;
constexpr size_t SIZE_FIELD = 124;
constexpr size_t SIZE_FIELD_LENGTH = 12;
constexpr size_t CHECKSUM_FIELD = 148;
constexpr size_t CHECKSUM_LENGTH = 8;

// The size field as octal digits (leading spaces and a terminating space or NUL allowed),
// or GNU's base-256 form. nullopt when it is neither.
std::optional<int64_t> MemberSize(ByteSpan header) {
  if ((header[SIZE_FIELD] & 0x80) != 0) {
    int64_t size = header[SIZE_FIELD] & 0x7F;
    for (size_t i = 1; i < SIZE_FIELD_LENGTH; ++i) {
      if (size > (INT64_MAX >> 8)) return std::nullopt;
      size = (size << 8) | header[SIZE_FIELD + i];
    }
    return size;
  }
  int64_t size = 0;
  size_t i = 0;
  while (i < SIZE_FIELD_LENGTH && header[SIZE_FIELD + i] == ' ') ++i;
  for (; i < SIZE_FIELD_LENGTH; ++i) {
    const uint8_t c = header[SIZE_FIELD + i];
    if (c == 0 || c == ' ') break;
    if (c < '0' || c > '7') return std::nullopt;
    size = size * 8 + (c - '0');
  }
  return size;
}

bool ChecksumMatches(ByteSpan header) {
  int64_t stored = 0;
  bool digits = false;
  for (size_t i = 0; i < CHECKSUM_LENGTH; ++i) {
    const uint8_t c = header[CHECKSUM_FIELD + i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + (c - '0');
      digits = true;
    } else if (c != ' ' && c != 0) {
      return false;
    } else if (digits) {
      break;
    }
  }
  int64_t sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(BLOCK_SIZE); ++i) {
    const bool inField = i >= CHECKSUM_FIELD && i < CHECKSUM_FIELD + CHECKSUM_LENGTH;
    sum += inField ? ' ' : header[i];
  }
  return digits && sum == stored;
}

bool IsZeroBlock(ByteSpan block) {
  for (const uint8_t b : block) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace

FileTARAnalyser::FileTARAnalyser() { typeId = 58; }

void FileTARAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ustar"), this, 257);
}

int32_t FileTARAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (!ChecksumMatches(SectorSpan(sector))) return 0;
  info.typeId = 58;
  return 1;
}

// Member by member (directories and links have no data but do not end the archive) to the
// two zero blocks, then through the zero blocks that fill the last record. An archive that
// breaks off without its end blocks keeps the members it proved.
int32_t FileTARAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  int64_t pos = 0;
  bool ended = false;
  while (pos <= limit) {
    const std::optional<ByteSpan> header = WindowSpan(reader, pos, static_cast<int32_t>(BLOCK_SIZE));
    if (!header) break;
    if (IsZeroBlock(*header)) {
      ended = true;
      break;
    }
    if (!ChecksumMatches(*header)) break;
    const std::optional<int64_t> size = MemberSize(*header);
    if (!size) break;
    // A member past the size limit ends the walk after it (cut at the device's end below).
    pos += BLOCK_SIZE + (std::min(*size, limit) + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
    if (*size > limit) break;
  }
  if (pos == 0) return 0;
  if (ended) {
    // The end-of-archive blocks, and the zero blocks that fill the record they end in.
    const int64_t recordEnd = (pos + 2 * BLOCK_SIZE + RECORD_SIZE - 1) / RECORD_SIZE * RECORD_SIZE;
    int64_t end = pos;
    while (end < recordEnd) {
      const std::optional<ByteSpan> block = WindowSpan(reader, end, static_cast<int32_t>(BLOCK_SIZE));
      if (!block || !IsZeroBlock(*block)) break;
      end += BLOCK_SIZE;
    }
    // A record is filled whole or not at all; a run of zeros that stops short of the record's
    // end is free space after an archive written without padding (tar -b 1).
    pos = end == recordEnd ? recordEnd : std::min(end, pos + 2 * BLOCK_SIZE);
  }
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& TarFamily() {
  static constexpr RawTypeDecl types[] = {
      {58, RawCategory::Archives, 4, u"TAR archive file(.tar)", u"TAR", 166},
  };
  static constexpr int32_t served0[] = {58};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileTARAnalyser>, 58, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"tar", types, analysers};
  return family;
}

}  // namespace velmora
