#include "raw/analysers/movie_piece_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "raw/analysers/piece_cuts.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// A block with fewer different byte values than this is no compressed media data (which
// uses nearly all 256 in any 512 bytes): a directory, a file header, text or empty space.
constexpr int SPARSE_BLOCK_VALUES = 128;
// A continuation is taken only where the failing sample and this many more check.
constexpr size_t MORE_SAMPLES_TO_CHECK = 2;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

bool TypeIs(const uint8_t* p, std::string_view type) { return std::memcmp(p, type.data(), 4) == 0; }

// How the first bytes of a sample are checked.
enum class SampleCheck {
  StartCode,  // MPEG-4 Visual: 00 00 01 and a visual object, layer, group or plane code
  NalLength,  // H.264 / H.265 in MP4: a NAL unit length within the sample, then a sane header
  JpegStart,  // Motion JPEG: FF D8 FF
  MovieBox,   // the movie box itself, at the end of the media data
};

struct Checkpoint {
  int64_t offset = 0;  // from the file's first byte
  uint32_t size = 0;   // the sample's bytes
  SampleCheck check = SampleCheck::StartCode;
  uint8_t lengthBytes = 4;  // NalLength: bytes of the length field
  bool hevc = false;        // NalLength: two-byte NAL header
};

// How many bytes a check looks at.
int64_t CheckedBytes(const Checkpoint& c) {
  switch (c.check) {
    case SampleCheck::StartCode:
      return 4;
    case SampleCheck::NalLength:
      return c.lengthBytes + (c.hevc ? 2 : 1);
    case SampleCheck::JpegStart:
      return 3;
    case SampleCheck::MovieBox:
      return 16;
  }
  return 4;
}

struct Box {
  int64_t at = 0;    // offset of the header in the buffer
  int64_t size = 0;  // whole box
  int64_t body = 0;  // offset of the data after the header
};

// The boxes inside [from, to) of `bytes`, stopping at the first that does not fit.
std::vector<Box> ChildBoxes(const std::vector<uint8_t>& bytes, int64_t from, int64_t to) {
  std::vector<Box> boxes;
  int64_t at = from;
  while (at + 8 <= to) {
    int64_t size = Be32(&bytes[static_cast<size_t>(at)]);
    int64_t header = 8;
    if (size == 1) {
      if (at + 16 > to) break;
      size = static_cast<int64_t>(
          std::min<uint64_t>(Be64(&bytes[static_cast<size_t>(at + 8)]), uint64_t{1} << 62));
      header = 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < header || size > to - at) break;
    boxes.push_back(Box{at, size, at + header});
    at += size;
  }
  return boxes;
}

std::optional<Box> Child(const std::vector<uint8_t>& bytes, const Box& parent, std::string_view type) {
  for (const Box& b : ChildBoxes(bytes, parent.body, parent.at + parent.size)) {
    if (TypeIs(&bytes[static_cast<size_t>(b.at + 4)], type)) return b;
  }
  return std::nullopt;
}

// The sample entry's format and, for H.264 / H.265, the NAL length size from its
// configuration box.
struct TrackFormat {
  std::optional<SampleCheck> check;
  uint8_t lengthBytes = 4;
  bool hevc = false;
};

TrackFormat FormatOf(const std::vector<uint8_t>& bytes, const Box& stsd) {
  TrackFormat format;
  // Full box (version, flags), entry count, then the first sample entry.
  const int64_t entry = stsd.body + 8;
  if (entry + 8 > stsd.at + stsd.size) return format;
  const int64_t entrySize = Be32(&bytes[static_cast<size_t>(entry)]);
  const int64_t entryEnd = std::min(stsd.at + stsd.size, entry + std::max<int64_t>(entrySize, 8));
  const uint8_t* type = &bytes[static_cast<size_t>(entry + 4)];
  if (TypeIs(type, "mp4v")) {
    format.check = SampleCheck::StartCode;
  } else if (TypeIs(type, "jpeg") || TypeIs(type, "mjpa")) {
    format.check = SampleCheck::JpegStart;
  } else if (TypeIs(type, "avc1") || TypeIs(type, "avc3") || TypeIs(type, "hvc1") || TypeIs(type, "hev1")) {
    format.hevc = TypeIs(type, "hvc1") || TypeIs(type, "hev1");
    // The configuration box sits among the entry's children after the 78 bytes of a visual
    // sample entry; it is looked for by its type. avcC keeps lengthSizeMinusOne in the low
    // bits of its fifth byte, hvcC in those of its twenty-second.
    const std::string_view config = format.hevc ? "hvcC" : "avcC";
    const int64_t lengthAt = format.hevc ? 21 : 4;
    for (int64_t at = entry + 8; at + 8 + lengthAt < entryEnd; ++at) {
      if (TypeIs(&bytes[static_cast<size_t>(at + 4)], config)) {
        format.lengthBytes = static_cast<uint8_t>((bytes[static_cast<size_t>(at + 8 + lengthAt)] & 3) + 1);
        if (format.lengthBytes != 3) format.check = SampleCheck::NalLength;
        break;
      }
    }
  }
  return format;
}

// The checkpoints of one track: the first bytes of each of its samples, when its format has
// something to check. False when the tables are malformed or too large.
bool AddTrack(const std::vector<uint8_t>& bytes, const Box& trak, int64_t maxSamples,
              std::vector<Checkpoint>& out, std::vector<std::pair<int64_t, int64_t>>& spans) {
  const auto mdia = Child(bytes, trak, "mdia");
  const auto minf = mdia ? Child(bytes, *mdia, "minf") : std::nullopt;
  const auto stbl = minf ? Child(bytes, *minf, "stbl") : std::nullopt;
  if (!stbl) return true;  // no media of its own (a reference or a hint): nothing to check
  const auto stsd = Child(bytes, *stbl, "stsd");
  const auto stsz = Child(bytes, *stbl, "stsz");
  const auto stsc = Child(bytes, *stbl, "stsc");
  auto co = Child(bytes, *stbl, "stco");
  const bool wide = !co;
  if (wide) co = Child(bytes, *stbl, "co64");
  if (!stsd || !stsz || !stsc || !co) return true;
  const TrackFormat format = FormatOf(bytes, *stsd);
  const auto at = [&](int64_t offset) { return &bytes[static_cast<size_t>(offset)]; };
  const auto fits = [](const Box& b, int64_t need) { return b.body + need <= b.at + b.size; };

  if (!fits(*stsz, 12)) return false;
  const uint32_t fixedSize = Be32(at(stsz->body + 4));
  const int64_t sampleCount = Be32(at(stsz->body + 8));
  if (sampleCount > maxSamples || (fixedSize == 0 && !fits(*stsz, 12 + 4 * sampleCount))) return false;
  if (!fits(*stsc, 8)) return false;
  const int64_t runCount = Be32(at(stsc->body + 4));
  if (!fits(*stsc, 8 + 12 * runCount)) return false;
  if (!fits(*co, 8)) return false;
  const int64_t chunkCount = Be32(at(co->body + 4));
  const int64_t entryBytes = wide ? 8 : 4;
  if (!fits(*co, 8 + entryBytes * chunkCount)) return false;

  int64_t sample = 0;
  int64_t run = 0;
  for (int64_t chunk = 0; chunk < chunkCount && sample < sampleCount; ++chunk) {
    // Runs give the samples per chunk from their first chunk (counted from 1) on.
    while (run + 1 < runCount && Be32(at(stsc->body + 8 + 12 * (run + 1))) <= chunk + 1) ++run;
    if (runCount == 0) return false;
    const int64_t perChunk = Be32(at(stsc->body + 8 + 12 * run + 4));
    const uint8_t* entry = at(co->body + 8 + entryBytes * chunk);
    int64_t offset =
        wide ? static_cast<int64_t>(std::min<uint64_t>(Be64(entry), uint64_t{1} << 62)) : Be32(entry);
    for (int64_t k = 0; k < perChunk && sample < sampleCount; ++k, ++sample) {
      const uint32_t size = fixedSize != 0 ? fixedSize : Be32(at(stsz->body + 12 + 4 * sample));
      spans.emplace_back(offset, size);
      if (format.check && size >= 8) {
        out.push_back(Checkpoint{offset, size, *format.check, format.lengthBytes, format.hevc});
      }
      offset += size;
    }
  }
  return true;
}

class MovieSearch {
 public:
  MovieSearch(IStorageDev* device, int64_t startSector, const MoviePieceSearchLimits& limits)
      : reader_(device, startSector),
        startSector_(startSector),
        limits_(limits),
        block_(std::max<int64_t>(SECTOR_SIZE, limits.blockBytes / SECTOR_SIZE * SECTOR_SIZE)) {}

  MoviePieceSearchResult Run() {
    MoviePieceSearchResult result;
    if (!WalkToBreak()) return result;
    if (!FindMovieBox()) return result;
    if (!ReadCheckpoints()) return result;
    if (!FollowPieces()) return result;
    result.found = cuts_.size() > 1;
    result.pieces = PiecesFromCuts(cuts_, length_, startSector_);
    result.length = length_;
    return result;
  }

 private:
  const uint8_t* Bytes(int64_t deviceOffset, int32_t count) {
    if (deviceOffset < 0) return nullptr;
    return reader_.GetBytes(deviceOffset, count);
  }

  bool Used(int64_t deviceOffset) const {
    return limits_.isSectorUsed && limits_.isSectorUsed(startSector_ + deviceOffset / SECTOR_SIZE);
  }

  // The top-level boxes from the file's start, as one piece, up to the first that is not a
  // box; true when the last good one is the media data, whose size then points at foreign
  // bytes.
  bool WalkToBreak() {
    int64_t at = 0;
    for (int i = 0; i < 500; ++i) {
      const uint8_t* h = Bytes(at, 16);
      if (h == nullptr) return false;
      uint64_t size = Be32(h);
      int64_t header = 8;
      if (size == 1) {
        size = Be64(h + 8);
        header = 16;
      }
      const bool known = i == 0 ? TypeIs(h + 4, "ftyp") || TypeIs(h + 4, "moov") || TypeIs(h + 4, "mdat")
                                : IsTopLevel(h + 4);
      if (!known || size < static_cast<uint64_t>(header) || size > (uint64_t{1} << 40)) {
        if (!lastWasMediaData_) return false;
        breakAt_ = at;
        return true;
      }
      lastWasMediaData_ = TypeIs(h + 4, "mdat");
      if (lastWasMediaData_) mediaDataStart_ = at + header;
      // A movie box before the media data: the tables are there, and no box follows "mdat".
      if (TypeIs(h + 4, "moov")) return false;
      at += static_cast<int64_t>(size);
    }
    return false;
  }

  static bool IsTopLevel(const uint8_t* type) {
    for (const std::string_view t : {"mdat", "moov", "free", "skip", "wide", "uuid", "pnot"}) {
      if (TypeIs(type, t)) return true;
    }
    return false;
  }

  // The movie box at the break plus a multiple of the block (the gaps together): its size
  // fits the limit and its first child is the movie header.
  bool FindMovieBox() {
    for (int64_t gap = block_; gap <= limits_.maxGapBytes; gap += block_) {
      const int64_t at = breakAt_ + gap;
      const uint8_t* h = Bytes(at, 16);
      if (h == nullptr) return false;
      if (!TypeIs(h + 4, "moov") || !TypeIs(h + 12, "mvhd")) continue;
      const int64_t size = Be32(h);
      if (size < 16 || size > limits_.maxMovieBoxBytes || Be32(h + 8) > size - 8) continue;
      if (Used(at)) continue;
      // `h` stays valid only until the next read.
      std::memcpy(movieHead_.data(), h, movieHead_.size());
      movieGap_ = gap;
      movie_.resize(static_cast<size_t>(size));
      for (int64_t done = 0; done < size; done += SECTOR_SIZE) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(SECTOR_SIZE, size - done));
        const uint8_t* p = Bytes(at + done, n);
        if (p == nullptr) return false;
        std::memcpy(movie_.data() + done, p, static_cast<size_t>(n));
      }
      length_ = breakAt_ + size;
      return true;
    }
    return false;
  }

  // Every sample of the tables must lie in the media data between its header and the break
  // (otherwise the movie box found is another file's); the checkable ones become the
  // checkpoints, the movie box the last.
  bool ReadCheckpoints() {
    const Box moov{0, static_cast<int64_t>(movie_.size()), 8};
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const Box& b : ChildBoxes(movie_, moov.body, moov.size)) {
      if (!TypeIs(&movie_[static_cast<size_t>(b.at + 4)], "trak")) continue;
      if (!AddTrack(movie_, b, limits_.maxSamples, checkpoints_, spans)) return false;
      if (static_cast<int64_t>(spans.size()) > limits_.maxSamples) return false;
    }
    if (checkpoints_.empty()) return false;  // nothing to tell the pieces by
    for (const auto& [offset, size] : spans) {
      if (offset < mediaDataStart_ || offset + size > breakAt_) return false;
    }
    std::sort(checkpoints_.begin(), checkpoints_.end(),
              [](const Checkpoint& a, const Checkpoint& b) { return a.offset < b.offset; });
    checkpoints_.push_back(Checkpoint{breakAt_, 0, SampleCheck::MovieBox});
    return true;
  }

  bool Check(const Checkpoint& c, int64_t shift) {
    const auto count = static_cast<int32_t>(CheckedBytes(c));
    const uint8_t* p = Bytes(c.offset + shift, count);
    if (p == nullptr) return false;
    switch (c.check) {
      case SampleCheck::StartCode:
        // Visual object sequence, visual object, user data, group of VOPs, VOP (B0 to B6),
        // or a video object / video object layer start code (00 to 2F).
        return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] <= 0x2F || (p[3] >= 0xB0 && p[3] <= 0xB6));
      case SampleCheck::NalLength: {
        uint32_t length = 0;
        for (int i = 0; i < c.lengthBytes; ++i) length = (length << 8) | p[i];
        const uint8_t header = p[c.lengthBytes];
        if (length == 0 || length > c.size - c.lengthBytes || (header & 0x80) != 0) return false;
        if (c.hevc) return ((header >> 1) & 0x3F) < 48 && (p[c.lengthBytes + 1] & 7) != 0;
        return (header & 0x1F) != 0 && (header & 0x1F) < 24;
      }
      case SampleCheck::JpegStart:
        return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
      case SampleCheck::MovieBox:
        return std::memcmp(p, movieHead_.data(), movieHead_.size()) == 0;
    }
    return false;
  }

  // Whether the block at this device offset holds something other than the movie's media
  // data: another file's first block, or bytes too regular to be compressed media.
  bool Foreign(int64_t deviceOffset) {
    const uint8_t* p = Bytes(deviceOffset, SECTOR_SIZE);
    if (p == nullptr) return true;
    if ((p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) || TypeIs(p, "RIFF") || TypeIs(p + 4, "ftyp"))
      return true;
    std::array<bool, 256> seen{};
    int values = 0;
    for (int i = 0; i < SECTOR_SIZE; ++i) {
      if (!seen[p[i]]) {
        seen[p[i]] = true;
        ++values;
      }
    }
    return values < SPARSE_BLOCK_VALUES;
  }

  // Goes through the checkpoints in file order; where one fails, the file breaks before it.
  bool FollowPieces() {
    cuts_.push_back(PieceCut{0, 0});
    int64_t checkedUpTo = mediaDataStart_;
    for (size_t i = 0; i < checkpoints_.size(); ++i) {
      const Checkpoint& c = checkpoints_[i];
      const int64_t shift = cuts_.back().shift;
      if (Check(c, shift)) {
        checkedUpTo = std::max(checkedUpTo, c.offset + CheckedBytes(c));
        continue;
      }
      if (static_cast<int32_t>(cuts_.size()) >= limits_.maxPieces) return false;
      const int64_t newShift = Continuation(i, shift);
      if (newShift < 0 || newShift > movieGap_) return false;
      // The break lies on a block boundary after the last bytes that checked and no later
      // than the failing sample's first byte.
      const int64_t lowest =
          std::max((checkedUpTo + block_ - 1) / block_ * block_, cuts_.back().offset + block_);
      const int64_t highest = c.offset / block_ * block_;
      std::optional<int64_t> cut;
      for (int64_t at = lowest; at <= highest; at += block_) {
        if (Foreign(at + shift)) {
          cut = at;
          break;
        }
      }
      if (!cut && lowest == highest) cut = lowest;  // only one place it can be
      if (!cut || Used(*cut + newShift)) return false;
      cuts_.push_back(PieceCut{*cut, newShift});
      checkedUpTo = c.offset + CheckedBytes(c);
    }
    // The movie box closes the file; the last piece must end where its gaps add up.
    return cuts_.back().shift == movieGap_;
  }

  // The nearest shift past `shift` at which checkpoint `i` and the next few check, or -1.
  int64_t Continuation(size_t i, int64_t shift) {
    const size_t last = std::min(checkpoints_.size() - 1, i + MORE_SAMPLES_TO_CHECK);
    for (int64_t next = shift + block_; next <= movieGap_; next += block_) {
      bool all = true;
      for (size_t k = i; k <= last && all; ++k) all = Check(checkpoints_[k], next);
      if (all) return next;
    }
    return -1;
  }

  ByteWindowReader reader_;
  int64_t startSector_;
  const MoviePieceSearchLimits& limits_;
  int64_t block_;
  bool lastWasMediaData_ = false;
  int64_t mediaDataStart_ = 0;
  int64_t breakAt_ = 0;
  int64_t movieGap_ = 0;
  int64_t length_ = 0;
  std::vector<uint8_t> movie_;
  std::array<uint8_t, 16> movieHead_{};
  std::vector<Checkpoint> checkpoints_;
  std::vector<PieceCut> cuts_;
};

}  // namespace

MoviePieceSearchResult SearchMoviePieces(IStorageDev* device, int64_t startSector,
                                         const MoviePieceSearchLimits& limits) {
  if (device == nullptr || startSector < 0 || startSector >= device->GetSectorCount()) return {};
  MovieSearch search(device, startSector, limits);
  return search.Run();
}

void FollowMoviePieces(CRawFileInfo& info, IStorageDev* device, bool pieceSearch) {
  if (!pieceSearch) return;
  const MoviePieceSearchResult found = SearchMoviePieces(device, info.startSector, MoviePieceSearchLimits{});
  if (!found.found) return;
  info.length = found.length;
  info.pieces = found.pieces;
}

}  // namespace velmora
