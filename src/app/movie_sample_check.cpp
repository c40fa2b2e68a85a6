#include "app/movie_sample_check.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "raw/analysers/iso_box_walk.h"

namespace velmora {

namespace {

using iso_box::BoxHeader;
using iso_box::SpanBytes;

constexpr int32_t MAX_BOXES = 100000;
constexpr int32_t MAX_TRACKS = 256;
// Chunks and samples checked per movie: far above what an hour of phone video holds.
constexpr uint64_t MAX_CHUNKS = uint64_t{1} << 24;

struct Range {
  int64_t begin;
  int64_t end;
};

// The payload of the first box of `type` among the children of [begin, end).
std::optional<Range> FindChild(SpanBytes& bytes, Range parent, std::string_view type) {
  std::optional<Range> found;
  iso_box::WalkBoxes(bytes, parent.begin, parent.end, MAX_BOXES, [&](const BoxHeader& box) {
    if (!box.size) return false;
    if (box.Is(type)) {
      found = Range{box.pos + box.headerSize, box.pos + *box.size};
      return false;
    }
    return true;
  });
  return found;
}

uint32_t U32(ByteSpan file, int64_t at) { return ReadBE32(file, static_cast<size_t>(at)).value_or(0); }

// A full box's entry count at 4 (after version and flags), and whether `count` entries of
// `entrySize` bytes from `first` fit in the box.
std::optional<uint32_t> EntryCount(ByteSpan file, Range box, int64_t first, int64_t entrySize) {
  if (box.end - box.begin < 8) return std::nullopt;
  const uint32_t count = U32(file, box.begin + 4);
  if (static_cast<int64_t>(count) > (box.end - first) / entrySize) return std::nullopt;
  return count;
}

struct SampleTables {
  std::vector<int64_t> chunkOffsets;
  std::vector<std::pair<uint32_t, uint32_t>> samplesPerChunk;  // first chunk (1-based), samples
  uint32_t fixedSize = 0;                                      // stsz: one size for every sample
  uint32_t sampleCount = 0;
  std::vector<uint32_t> sizes;  // stsz: each sample's size when there is no fixed one
};

// The sample tables of one track's stbl, or nullopt when they cannot be read whole (the
// track is then left unchecked: a compact stz2 table, a damaged box).
std::optional<SampleTables> ReadTables(ByteSpan file, SpanBytes& bytes, Range stbl) {
  SampleTables t;
  const auto stco = FindChild(bytes, stbl, "stco");
  const auto co64 = FindChild(bytes, stbl, "co64");
  const auto stsc = FindChild(bytes, stbl, "stsc");
  const auto stsz = FindChild(bytes, stbl, "stsz");
  if ((!stco && !co64) || !stsc || !stsz) return std::nullopt;
  const int64_t unit = stco ? 4 : 8;
  const Range offsets = stco ? *stco : *co64;
  const auto chunks = EntryCount(file, offsets, offsets.begin + 8, unit);
  if (!chunks || *chunks > MAX_CHUNKS) return std::nullopt;
  for (uint32_t i = 0; i < *chunks; ++i) {
    const int64_t at = offsets.begin + 8 + unit * i;
    const uint64_t offset =
        unit == 4 ? U32(file, at)
                  : ReadBE64(file, static_cast<size_t>(at)).value_or(std::numeric_limits<uint64_t>::max());
    t.chunkOffsets.push_back(static_cast<int64_t>(std::min<uint64_t>(offset, uint64_t{1} << 62)));
  }
  const auto runs = EntryCount(file, *stsc, stsc->begin + 8, 12);
  if (!runs || *runs > MAX_CHUNKS) return std::nullopt;
  for (uint32_t i = 0; i < *runs; ++i) {
    const int64_t at = stsc->begin + 8 + 12 * int64_t{i};
    t.samplesPerChunk.emplace_back(U32(file, at), U32(file, at + 4));
  }
  if (stsz->end - stsz->begin < 12) return std::nullopt;
  t.fixedSize = U32(file, stsz->begin + 4);
  t.sampleCount = U32(file, stsz->begin + 8);
  if (t.sampleCount > MAX_CHUNKS) return std::nullopt;
  if (t.fixedSize == 0) {
    if (static_cast<int64_t>(t.sampleCount) > (stsz->end - stsz->begin - 12) / 4) return std::nullopt;
    for (uint32_t i = 0; i < t.sampleCount; ++i)
      t.sizes.push_back(U32(file, stsz->begin + 12 + 4 * int64_t{i}));
  }
  return t;
}

bool InsideMediaData(const std::vector<Range>& mdat, int64_t begin, int64_t end) {
  return std::any_of(mdat.begin(), mdat.end(),
                     [&](const Range& r) { return begin >= r.begin && end <= r.end; });
}

// The first chunk of the track whose bytes lie outside the media data, or -1.
int64_t TrackDamageAt(const SampleTables& t, const std::vector<Range>& mdat) {
  uint32_t sample = 0;
  size_t run = 0;
  int64_t worst = -1;
  for (size_t c = 0; c < t.chunkOffsets.size(); ++c) {
    while (run + 1 < t.samplesPerChunk.size() && t.samplesPerChunk[run + 1].first <= c + 1) ++run;
    const uint32_t samples = t.samplesPerChunk.empty() ? 0 : t.samplesPerChunk[run].second;
    int64_t bytes = 0;
    for (uint32_t s = 0; s < samples && sample < t.sampleCount; ++s, ++sample)
      bytes += t.fixedSize != 0 ? t.fixedSize : t.sizes[sample];
    const int64_t begin = t.chunkOffsets[c];
    if (!InsideMediaData(mdat, begin, begin + bytes) && (worst < 0 || begin < worst)) worst = begin;
  }
  return worst;
}

}  // namespace

int64_t MovieSampleDamageAt(ByteSpan file) {
  SpanBytes bytes(file);
  const int64_t size = static_cast<int64_t>(file.size());
  std::vector<Range> mdat;
  std::optional<Range> moov;
  bool fragments = false;
  iso_box::WalkBoxes(bytes, 0, size, MAX_BOXES, [&](const BoxHeader& box) {
    // Media data of size 0 runs to the end of the file.
    if (box.Is("mdat") && !box.size && U32(file, box.pos) == 0) {
      mdat.push_back({box.pos + 8, size});
      return false;
    }
    if (!box.size) return false;
    const int64_t end = std::min(size, box.pos + *box.size);
    if (box.Is("mdat")) mdat.push_back({box.pos + box.headerSize, end});
    if (box.Is("moov") && !moov) moov = Range{box.pos + box.headerSize, end};
    if (box.Is("moof")) fragments = true;
    return true;
  });
  if (!moov || fragments) return -1;
  int64_t worst = -1;
  int32_t tracks = 0;
  iso_box::WalkBoxes(bytes, moov->begin, moov->end, MAX_BOXES, [&](const BoxHeader& box) {
    if (!box.size) return false;
    if (!box.Is("trak") || ++tracks > MAX_TRACKS) return true;
    const Range trak{box.pos + box.headerSize, box.pos + *box.size};
    const auto mdia = FindChild(bytes, trak, "mdia");
    const auto minf = mdia ? FindChild(bytes, *mdia, "minf") : std::nullopt;
    const auto stbl = minf ? FindChild(bytes, *minf, "stbl") : std::nullopt;
    const auto tables = stbl ? ReadTables(file, bytes, *stbl) : std::nullopt;
    if (!tables) return true;
    const int64_t at = TrackDamageAt(*tables, mdat);
    if (at >= 0 && (worst < 0 || at < worst)) worst = at;
    return true;
  });
  return worst < 0 ? -1 : std::min(worst, size);
}

}  // namespace velmora
