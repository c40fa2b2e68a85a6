#include "app/content_checks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::span<const uint8_t>;

uint16_t Le16(Bytes b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(Bytes b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
uint64_t Le64(Bytes b, size_t at) { return uint64_t{Le32(b, at)} | (uint64_t{Le32(b, at + 4)} << 32); }

bool AllZero(Bytes b, size_t from) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(),
                     [](uint8_t c) { return c == 0; });
}

// --- gzip ---------------------------------------------------------------------------------

// A member: 1F 8B, method 8, flags (FTEXT 1, FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16), mtime,
// extra flags, OS (10 bytes); an extra field of a 16-bit length, a zero-ended name and comment
// and a 16-bit header CRC when their flags say so; raw deflate data; CRC-32 and ISIZE.
constexpr size_t GZIP_HEADER = 10;
constexpr size_t GZIP_TRAILER = 8;

// Where the deflate data of the member at `at` begins, or nullopt when its header runs out.
std::optional<size_t> GzipDataStart(Bytes b, size_t at) {
  if (b.size() - at < GZIP_HEADER || b[at] != 0x1F || b[at + 1] != 0x8B || b[at + 2] != 8)
    return std::nullopt;
  const uint8_t flags = b[at + 3];
  size_t pos = at + GZIP_HEADER;
  if (flags & 0x04) {
    if (b.size() - pos < 2) return std::nullopt;
    const size_t extra = Le16(b, pos);
    if (b.size() - pos - 2 < extra) return std::nullopt;
    pos += 2 + extra;
  }
  for (const uint8_t flag : {uint8_t{0x08}, uint8_t{0x10}}) {
    if ((flags & flag) == 0) continue;
    const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(pos), b.end(), uint8_t{0});
    if (end == b.end()) return std::nullopt;
    pos = static_cast<size_t>(end - b.begin()) + 1;
  }
  if (flags & 0x02) pos += 2;
  return pos <= b.size() ? std::optional<size_t>(pos) : std::nullopt;
}

// Inflates the deflate data at `at`; the end of the data and its CRC-32 and length, or where
// inflating failed.
struct Inflated {
  bool ok = false;
  size_t end = 0;  // the end of the data, or where it broke
  uint32_t crc = 0;
  uint64_t size = 0;
};

Inflated InflateRaw(Bytes b, size_t at) {
  Inflated out;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return out;
  std::vector<uint8_t> buffer(size_t{64} << 10);
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t pos = at;
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.avail_in == 0) {
      const size_t piece = std::min<size_t>(b.size() - pos, size_t{1} << 30);
      if (piece == 0) break;
      stream.next_in = const_cast<Bytef*>(b.data() + pos);
      stream.avail_in = static_cast<uInt>(piece);
      pos += piece;
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = buffer.size() - stream.avail_out;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    out.size += got;
  }
  out.end = pos - stream.avail_in;
  out.ok = status == Z_STREAM_END;
  out.crc = static_cast<uint32_t>(crc);
  inflateEnd(&stream);
  return out;
}

// --- Ogg ----------------------------------------------------------------------------------

// "OggS", version, header type, granule position (8), serial, sequence, CRC (at 22), segment
// count (at 26), the segment table, the segments.
constexpr size_t OGG_HEADER = 27;

const std::array<uint32_t, 256>& OggCrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

uint32_t OggPageCrc(Bytes page) {
  const auto& table = OggCrcTable();
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

// --- RIFF ---------------------------------------------------------------------------------

constexpr int RIFF_MAX_DEPTH = 8;

bool IsChunkId(Bytes b, size_t at) {
  for (size_t i = 0; i < 4; ++i) {
    if (b[at + i] < 0x20 || b[at + i] > 0x7E) return false;
  }
  return true;
}

bool IdIs(Bytes b, size_t at, const char* id) { return std::memcmp(&b[at], id, 4) == 0; }

struct RiffWalk {
  Bytes b;
  std::optional<size_t> movi;  // offset of the "movi" list's form type
  std::optional<size_t> idx1;  // offset of the idx1 chunk's data
  size_t idx1Size = 0;

  // The chunks from `pos` to `end`: where the first one that does not fit starts, or -1.
  int64_t Walk(size_t pos, size_t end, int depth) {
    while (end - pos >= 8) {
      if (!IsChunkId(b, pos)) return static_cast<int64_t>(pos);
      const uint64_t size = Le32(b, pos + 4);
      const size_t data = pos + 8;
      // The last chunk of a list may leave out its pad byte.
      if (size > end - data) return static_cast<int64_t>(pos);
      const bool list = IdIs(b, pos, "LIST") || IdIs(b, pos, "RIFF");
      if (list) {
        if (size < 4 || depth >= RIFF_MAX_DEPTH) return static_cast<int64_t>(pos);
        if (IdIs(b, data, "movi")) movi = data;
        // The movie data of a list holds the frames as chunks too.
        const int64_t inner = Walk(data + 4, data + static_cast<size_t>(size), depth + 1);
        if (inner >= 0) return inner;
      } else if (IdIs(b, pos, "idx1")) {
        idx1 = data;
        idx1Size = static_cast<size_t>(size);
      }
      pos = data + static_cast<size_t>(size);
      if ((size & 1) != 0 && pos < end) ++pos;
    }
    // A few bytes short of a chunk header: zeros there are padding, anything else is not.
    return AllZero(b.subspan(0, end), pos) ? -1 : static_cast<int64_t>(pos);
  }

  // Each index entry (id, flags, offset, size) names the chunk at its offset, counted from the
  // "movi" form type or, by some writers, from the file's start.
  int64_t CheckIndex() const {
    if (!movi || !idx1) return -1;
    const size_t entries = idx1Size / 16;
    std::optional<size_t> base;
    for (size_t i = 0; i < entries; ++i) {
      const size_t e = *idx1 + i * 16;
      const uint64_t offset = Le32(b, e + 8);
      const uint32_t size = Le32(b, e + 12);
      auto names = [&](size_t from) {
        const uint64_t at = from + offset;
        return at <= b.size() - 8 && std::memcmp(&b[at], &b[e], 4) == 0 && Le32(b, at + 4) == size;
      };
      if (!base) {
        if (names(*movi)) {
          base = *movi;
        } else if (names(0)) {
          base = 0;
        } else {
          return static_cast<int64_t>(std::min<uint64_t>(*movi + offset, b.size()));
        }
        continue;
      }
      if (!names(*base)) return static_cast<int64_t>(std::min<uint64_t>(*base + offset, b.size()));
    }
    return -1;
  }
};

// --- compound files -----------------------------------------------------------------------

constexpr uint8_t OLE_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr uint32_t FREE_SECTOR = 0xFFFFFFFF;
constexpr uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr size_t HEADER_DIFAT_ENTRIES = 109;
constexpr size_t DIRECTORY_ENTRY = 128;

class Compound {
 public:
  explicit Compound(Bytes b) : b_(b) {}

  int64_t DamageAt() {
    if (b_.size() < 512 || std::memcmp(b_.data(), OLE_MAGIC, 8) != 0) return 0;
    const uint16_t shift = Le16(b_, 0x1E);
    const uint16_t miniShift = Le16(b_, 0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6) return 0;
    sectorSize_ = size_t{1} << shift;
    if (b_.size() < sectorSize_) return 0;
    // A file whose last sector is short still holds the part that is there.
    sectorCount_ = (b_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
    if (!ReadFat()) return fatDamage_;
    used_.assign(sectorCount_, false);
    for (uint32_t s : fatSectors_) used_[s] = true;
    const uint32_t firstDirectory = Le32(b_, 0x30);
    std::vector<uint32_t> directory;
    if (int64_t at = Chain(firstDirectory, std::nullopt, directory); at >= 0) return at;
    const uint32_t miniCutoff = Le32(b_, 0x38);
    std::vector<uint32_t> miniFat;
    if (int64_t at = Chain(Le32(b_, 0x3C), std::nullopt, miniFat); at >= 0) return at;
    std::vector<uint32_t> miniStream;
    uint64_t miniStreamSize = 0;
    for (size_t d = 0; d < directory.size(); ++d) {
      for (size_t k = 0; k < sectorSize_ / DIRECTORY_ENTRY; ++k) {
        const size_t e = Offset(directory[d]) + k * DIRECTORY_ENTRY;
        if (e + DIRECTORY_ENTRY > b_.size()) return static_cast<int64_t>(e);
        const uint8_t type = b_[e + 0x42];
        const uint16_t nameBytes = Le16(b_, e + 0x40);
        if (type == 0) continue;
        if ((type != 1 && type != 2 && type != 5) || nameBytes > 64 || (nameBytes & 1) != 0)
          return static_cast<int64_t>(e);
        const uint32_t start = Le32(b_, e + 0x74);
        uint64_t size = Le64(b_, e + 0x78);
        if (sectorSize_ == 512) size &= 0xFFFFFFFF;  // version 3 files may leave junk in the high half
        if (type == 5) {
          // The root entry owns the mini stream.
          if (int64_t at = Chain(start, Sectors(size, sectorSize_), miniStream); at >= 0) return at;
          miniStreamSize = size;
        } else if (type == 2 && size >= miniCutoff) {
          std::vector<uint32_t> chain;
          if (int64_t at = Chain(start, Sectors(size, sectorSize_), chain); at >= 0) return at;
        } else if (type == 2) {
          streamsInMini_.push_back({start, size, e});
        }
      }
    }
    return MiniChains(miniFat, miniStream, miniStreamSize);
  }

 private:
  struct MiniStream {
    uint32_t start;
    uint64_t size;
    size_t entry;
  };

  static uint64_t Sectors(uint64_t size, size_t sectorSize) { return (size + sectorSize - 1) / sectorSize; }
  size_t Offset(uint32_t sector) const { return (size_t{sector} + 1) * sectorSize_; }

  // Where the FAT holds `sector`'s link, or 0 when no FAT sector covers it.
  size_t LinkAt(uint32_t sector) const {
    const size_t perSector = sectorSize_ / 4;
    const size_t fatSector = sector / perSector;
    if (fatSector >= fatSectors_.size()) return 0;
    return Offset(fatSectors_[fatSector]) + (sector % perSector) * 4;
  }

  uint32_t Next(uint32_t sector) const {
    const size_t at = LinkAt(sector);
    return at != 0 && at + 4 <= b_.size() ? Le32(b_, at) : FREE_SECTOR;
  }

  // The FAT sectors: up to 109 in the header, the rest in the DIFAT chain.
  bool ReadFat() {
    const uint32_t fatCount = Le32(b_, 0x2C);
    if (fatCount > sectorCount_) {
      fatDamage_ = 0x2C;
      return false;
    }
    uint32_t difat = Le32(b_, 0x44);
    for (size_t i = 0; i < fatCount; ++i) {
      size_t at = 0;
      if (i < HEADER_DIFAT_ENTRIES) {
        at = 0x4C + i * 4;
      } else {
        const size_t perDifat = sectorSize_ / 4 - 1;
        const size_t k = (i - HEADER_DIFAT_ENTRIES) % perDifat;
        if (k == 0 && i > HEADER_DIFAT_ENTRIES) difat = Le32(b_, Offset(difat) + perDifat * 4);
        if (difat >= sectorCount_ || Offset(difat) + sectorSize_ > b_.size()) {
          fatDamage_ = 0x44;
          return false;
        }
        at = Offset(difat) + k * 4;
      }
      const uint32_t sector = Le32(b_, at);
      if (sector >= sectorCount_ || Offset(sector) + sectorSize_ > b_.size()) {
        fatDamage_ = static_cast<int64_t>(at);
        return false;
      }
      fatSectors_.push_back(sector);
    }
    return true;
  }

  // Follows the chain from `start`: every sector inside the file and used once, `count`
  // sectors long when known. Where it breaks (the FAT entry that holds the wrong link, or the
  // header for a wrong first sector), or -1.
  int64_t Chain(uint32_t start, std::optional<uint64_t> count, std::vector<uint32_t>& out) {
    if (start == END_OF_CHAIN || start == FREE_SECTOR) return count.value_or(0) == 0 ? -1 : 0x30;
    uint32_t sector = start;
    int64_t previous = 0;  // the header holds the first link
    while (sector != END_OF_CHAIN) {
      if (sector > MAX_REGULAR_SECTOR || sector >= sectorCount_ || used_[sector]) return previous;
      if (count && out.size() >= *count) return previous;
      used_[sector] = true;
      out.push_back(sector);
      previous = static_cast<int64_t>(LinkAt(sector));
      sector = Next(sector);
    }
    if (count && out.size() != *count) return previous;
    return -1;
  }

  // The small streams' chains in the mini FAT, inside the mini stream.
  int64_t MiniChains(const std::vector<uint32_t>& miniFat, const std::vector<uint32_t>& miniStream,
                     uint64_t miniStreamSize) {
    const size_t perSector = sectorSize_ / 4;
    const uint64_t miniSectors = miniStreamSize / 64;
    std::vector<bool> used(miniSectors, false);
    for (const MiniStream& stream : streamsInMini_) {
      if (stream.size == 0) continue;
      const uint64_t wanted = (stream.size + 63) / 64;
      uint32_t sector = stream.start;
      uint64_t seen = 0;
      int64_t previous = static_cast<int64_t>(stream.entry);
      while (sector != END_OF_CHAIN) {
        if (sector >= miniSectors || used[sector] || seen >= wanted) return previous;
        used[sector] = true;
        ++seen;
        const size_t fatSector = sector / perSector;
        if (fatSector >= miniFat.size()) return previous;
        const size_t link = Offset(miniFat[fatSector]) + (sector % perSector) * 4;
        if (link + 4 > b_.size()) return previous;
        previous = static_cast<int64_t>(link);
        sector = Le32(b_, link);
      }
      if (seen != wanted) return previous;
    }
    (void)miniStream;
    return -1;
  }

  Bytes b_;
  size_t sectorSize_ = 512;
  size_t sectorCount_ = 0;
  std::vector<uint32_t> fatSectors_;
  std::vector<bool> used_;
  std::vector<MiniStream> streamsInMini_;
  int64_t fatDamage_ = 0;
};

// --- text ---------------------------------------------------------------------------------

bool IsTextControl(uint8_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r'; }

// The length of the UTF-8 sequence at `at`, or 0 when it does not decode.
size_t Utf8Length(Bytes b, size_t at) {
  const uint8_t c = b[at];
  size_t length = 0;
  uint32_t min = 0;
  uint32_t value = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, min = 0x80, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, min = 0x800, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  if (b.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b[at + i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b[at + i] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

int64_t GzipDamageAt(Bytes b) {
  size_t pos = 0;
  bool any = false;
  while (pos < b.size()) {
    if (any && AllZero(b, pos)) return -1;
    const std::optional<size_t> data = GzipDataStart(b, pos);
    if (!data) return static_cast<int64_t>(pos);
    const Inflated member = InflateRaw(b, *data);
    if (!member.ok) return static_cast<int64_t>(member.end);
    if (b.size() - member.end < GZIP_TRAILER || Le32(b, member.end) != member.crc ||
        Le32(b, member.end + 4) != static_cast<uint32_t>(member.size)) {
      return static_cast<int64_t>(pos);
    }
    pos = member.end + GZIP_TRAILER;
    any = true;
  }
  return any ? -1 : 0;
}

int64_t OggDamageAt(Bytes b) {
  size_t pos = 0;
  while (pos < b.size()) {
    if (b.size() - pos < OGG_HEADER || std::memcmp(&b[pos], "OggS", 4) != 0) return static_cast<int64_t>(pos);
    const size_t segments = b[pos + 26];
    if (b.size() - pos - OGG_HEADER < segments) return static_cast<int64_t>(pos);
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += b[pos + OGG_HEADER + i];
    const size_t length = OGG_HEADER + segments + body;
    if (b.size() - pos < length) return static_cast<int64_t>(pos);
    if (OggPageCrc(b.subspan(pos, length)) != Le32(b, pos + 22)) return static_cast<int64_t>(pos);
    pos += length;
  }
  return -1;
}

int64_t RiffDamageAt(Bytes b) {
  if (b.size() < 12) return 0;
  RiffWalk walk{b, {}, {}, 0};
  const int64_t at = walk.Walk(0, b.size(), 0);
  if (at >= 0) return at;
  return walk.CheckIndex();
}

int64_t OleDamageAt(Bytes b) { return Compound(b).DamageAt(); }

TextResult CheckText(Bytes b) {
  size_t pos = 0;
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return {};
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) pos = 3;
  while (pos < b.size()) {
    const uint8_t c = b[pos];
    if (IsTextControl(c)) {
      // An end-of-file mark closes old DOS texts.
      if (c == 0x1A && pos + 1 == b.size()) return {TextCheck::Decodes, -1};
      return {TextCheck::Broken, static_cast<int64_t>(pos)};
    }
    if (c < 0x80) {
      ++pos;
      continue;
    }
    const size_t length = Utf8Length(b, pos);
    if (length > 0) {
      pos += length;
      continue;
    }
    // Not UTF-8 from here: foreign data when control bytes follow, else another encoding.
    const auto control = std::find_if(b.begin() + static_cast<std::ptrdiff_t>(pos), b.end(), IsTextControl);
    if (control != b.end()) return {TextCheck::Broken, static_cast<int64_t>(pos)};
    return {TextCheck::OtherEncoding, -1};
  }
  return {TextCheck::Decodes, -1};
}

}  // namespace velmora
