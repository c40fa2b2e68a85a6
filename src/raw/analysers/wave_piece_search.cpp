#include "raw/analysers/wave_piece_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "raw/analysers/piece_cuts.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr int MAX_CHANNELS = 8;
// The first samples of a block leave the course of those before them when their second
// difference is this many times the average second difference of the sector before (plus
// a floor of a few steps, so that near-silence does not make every wobble a jump).
constexpr double BREAK_JUMP = 8.0;
constexpr double CONTINUE_JUMP = 6.0;
constexpr double JUMP_FLOOR = 4.0;
// A block is sound when its samples move less from one to the next than they spread: the
// mean absolute first difference over the mean absolute deviation. Bytes of other files read
// as samples give about 1.3 (independent values), recorded sound far less.
constexpr double NOISE_RATIO = 1.1;
constexpr double RATIO_GROWTH = 2.0;
constexpr double RATIO_SLACK = 0.15;

bool IsChunkId(const uint8_t* p) {
  return std::all_of(p, p + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// The samples of one sector: frames of `channels` 16-bit values.
struct SectorSamples {
  int frames = 0;
  int channels = 1;
  int16_t values[SECTOR_SIZE / 2]{};
  int16_t At(int frame, int channel) const { return values[frame * channels + channel]; }
};

// Mean absolute second difference per channel, averaged.
double SecondDifference(const SectorSamples& s) {
  if (s.frames < 3) return 0;
  double sum = 0;
  for (int c = 0; c < s.channels; ++c) {
    for (int f = 2; f < s.frames; ++f) sum += std::abs(s.At(f, c) - 2 * s.At(f - 1, c) + s.At(f - 2, c));
  }
  return sum / (static_cast<double>(s.frames - 2) * s.channels);
}

// Mean absolute first difference over mean absolute deviation, the largest of the channels;
// a large value for a block of one value throughout (space never written is not sound).
double Roughness(const SectorSamples& s) {
  if (s.frames < 3) return 0;
  double worst = 0;
  bool flat = true;
  for (int c = 0; c < s.channels; ++c) {
    double mean = 0;
    for (int f = 0; f < s.frames; ++f) mean += s.At(f, c);
    mean /= s.frames;
    double spread = 0;
    double step = 0;
    for (int f = 0; f < s.frames; ++f) {
      spread += std::abs(s.At(f, c) - mean);
      if (f > 0) step += std::abs(s.At(f, c) - s.At(f - 1, c));
      if (s.At(f, c) != s.At(0, c)) flat = false;
    }
    worst = std::max(worst, (step / (s.frames - 1)) / (spread / s.frames + 1));
  }
  return flat ? 1e9 : worst;
}

class WaveSearch {
 public:
  WaveSearch(IStorageDev* device, int64_t startSector, int64_t length, const WavePieceSearchLimits& limits)
      : reader_(device, startSector),
        startSector_(startSector),
        length_(length),
        limits_(limits),
        block_(std::max<int64_t>(SECTOR_SIZE, limits.blockBytes / SECTOR_SIZE * SECTOR_SIZE)) {}

  WavePieceSearchResult Run() {
    WavePieceSearchResult result;
    if (!ReadFormat()) return result;
    cuts_.push_back(PieceCut{0, 0});
    if (!FollowData()) return result;
    if (cuts_.size() < 2 || !TrailingChunksLineUp()) return result;
    result.found = true;
    result.pieces = PiecesFromCuts(cuts_, length_, startSector_);
    result.length = length_;
    return result;
  }

 private:
  // The chunks up to the data chunk, read as one piece: 16-bit PCM only.
  bool ReadFormat() {
    const uint8_t* h = reader_.GetBytes(0, 12);
    if (h == nullptr || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return false;
    int64_t at = 12;
    bool formatSeen = false;
    for (int i = 0; i < 64 && at + 8 <= length_; ++i) {
      const uint8_t* c = reader_.GetBytes(at, 8);
      if (c == nullptr || !IsChunkId(c)) return false;
      const int64_t size = ReadLE32(ByteSpan(c, 8), 4).value_or(0);
      if (std::memcmp(c, "fmt ", 4) == 0) {
        if (size < 16 || at + 8 + 16 > length_) return false;
        const size_t fmtBytes = size >= 26 ? 26 : 16;
        const uint8_t* f = reader_.GetBytes(at + 8, static_cast<int32_t>(fmtBytes));
        if (f == nullptr) return false;
        const ByteSpan fmt(f, fmtBytes);
        uint16_t format = ReadLE16(fmt, 0).value_or(0);
        if (format == WAVE_FORMAT_EXTENSIBLE && size >= 26)
          format = ReadLE16(fmt, 24).value_or(0);  // the subformat's first two bytes
        channels_ = ReadLE16(fmt, 2).value_or(0);
        const uint16_t align = ReadLE16(fmt, 12).value_or(0);
        const uint16_t bits = ReadLE16(fmt, 14).value_or(0);
        if (format != WAVE_FORMAT_PCM || bits != 16 || channels_ < 1 || channels_ > MAX_CHANNELS ||
            align != 2 * channels_) {
          return false;
        }
        formatSeen = true;
      } else if (std::memcmp(c, "data", 4) == 0) {
        if (!formatSeen) return false;
        dataStart_ = at + 8;
        dataEnd_ = std::min(dataStart_ + size, length_);
        return dataEnd_ - dataStart_ <= limits_.maxDataBytes && dataEnd_ > dataStart_;
      }
      at += 8 + size + (size & 1);
    }
    return false;
  }

  // The frames of the sector at file offset `at` (sector-aligned) read `shift` bytes further
  // on the device, only those inside the data chunk.
  std::optional<SectorSamples> Samples(int64_t at, int64_t shift) {
    const uint8_t* p = reader_.GetBytes(at + shift, SECTOR_SIZE);
    if (p == nullptr) return std::nullopt;
    const ByteSpan sector(p, SECTOR_SIZE);
    SectorSamples s;
    s.channels = channels_;
    const int64_t frameBytes = 2 * channels_;
    const int64_t first = std::max<int64_t>(0, (at - dataStart_ + frameBytes - 1) / frameBytes);
    int64_t offset = dataStart_ + first * frameBytes;
    while (offset + frameBytes <= std::min(at + SECTOR_SIZE, dataEnd_) &&
           s.frames < SECTOR_SIZE / frameBytes) {
      if (offset < at) {  // before the sector
        offset += frameBytes;
        continue;
      }
      for (int c = 0; c < channels_; ++c) {
        const auto sample = ReadLE16(sector, static_cast<size_t>(offset - at + int64_t{2} * c));
        s.values[s.frames * channels_ + c] = static_cast<int16_t>(sample.value_or(0));
      }
      ++s.frames;
      offset += frameBytes;
    }
    return s;
  }

  // How far the first two frames of `next` leave the course that the last frames of
  // `before` set, in units of their average second difference.
  static double Jump(const SectorSamples& before, const SectorSamples& next) {
    if (before.frames < 3 || next.frames < 2) return 0;
    const double scale = SecondDifference(before) + JUMP_FLOOR;
    double worst = 0;
    const int a = before.frames - 2;
    const int b = before.frames - 1;
    for (int c = 0; c < before.channels; ++c) {
      const int predicted0 = 2 * before.At(b, c) - before.At(a, c);
      const int predicted1 = 2 * next.At(0, c) - before.At(b, c);
      worst = std::max({worst, std::abs(next.At(0, c) - predicted0) / scale,
                        std::abs(next.At(1, c) - predicted1) / scale});
    }
    return worst;
  }

  bool Used(int64_t deviceOffset) const {
    return limits_.isSectorUsed && limits_.isSectorUsed(startSector_ + deviceOffset / SECTOR_SIZE);
  }

  // Each block boundary inside the data is checked: where the block that follows is a break,
  // the nearest block further on that continues the sound becomes the next piece.
  bool FollowData() {
    const int64_t firstBoundary = (dataStart_ + SECTOR_SIZE + block_ - 1) / block_ * block_;
    for (int64_t at = firstBoundary; at + 4 * channels_ <= dataEnd_; at += block_) {
      const int64_t shift = cuts_.back().shift;
      const auto before = Samples(at - SECTOR_SIZE, shift);
      const auto next = Samples(at, shift);
      if (!before || !next) return false;
      if (before->frames < 3 || next->frames < 2) continue;
      const double roughness = Roughness(*before);
      if (Jump(*before, *next) <= BREAK_JUMP || IsSound(Roughness(*next), roughness)) continue;
      if (roughness >= NOISE_RATIO) return false;  // nothing that sounds like a course to follow
      if (static_cast<int32_t>(cuts_.size()) >= limits_.maxPieces) return false;
      const int64_t continuation = Continuation(at, shift, *before, roughness);
      if (continuation < 0) return false;
      cuts_.push_back(PieceCut{at, continuation});
    }
    return true;
  }

  static bool IsSound(double roughness, double before) {
    return roughness < NOISE_RATIO && roughness <= RATIO_GROWTH * before + RATIO_SLACK;
  }

  // The nearest shift past `shift` at which the block continues the sound before `at`.
  int64_t Continuation(int64_t at, int64_t shift, const SectorSamples& before, double roughness) {
    for (int64_t next = shift + block_; next <= shift + limits_.maxGapBytes; next += block_) {
      const auto candidate = Samples(at, next);
      if (!candidate) return -1;  // the device ends
      if (Used(at + next)) continue;
      if (Jump(before, *candidate) <= CONTINUE_JUMP && IsSound(Roughness(*candidate), roughness)) return next;
    }
    return -1;
  }

  // Chunks after the data (a list of tags, a cue list) must follow it through the last
  // piece and end where the RIFF size says.
  bool TrailingChunksLineUp() {
    const int64_t shift = cuts_.back().shift;
    int64_t at = dataEnd_ + ((dataEnd_ - dataStart_) & 1);
    for (int i = 0; i < 64 && at + 8 <= length_; ++i) {
      const uint8_t* c = reader_.GetBytes(at + shift, 8);
      if (c == nullptr || !IsChunkId(c)) return false;
      const int64_t size = ReadLE32(ByteSpan(c, 8), 4).value_or(0);
      at += 8 + size + (size & 1);
    }
    return at >= length_ && at <= length_ + 1;
  }

  ByteWindowReader reader_;
  int64_t startSector_;
  int64_t length_;
  const WavePieceSearchLimits& limits_;
  int64_t block_;
  int channels_ = 0;
  int64_t dataStart_ = 0;
  int64_t dataEnd_ = 0;
  std::vector<PieceCut> cuts_;
};

}  // namespace

WavePieceSearchResult SearchWavePieces(IStorageDev* device, int64_t startSector, int64_t length,
                                       const WavePieceSearchLimits& limits) {
  if (device == nullptr || startSector < 0 || startSector >= device->GetSectorCount() || length <= 0)
    return {};
  WaveSearch search(device, startSector, length, limits);
  return search.Run();
}

void FollowWavePieces(CRawFileInfo& info, IStorageDev* device, bool pieceSearch) {
  if (!pieceSearch || info.length <= 0) return;
  const WavePieceSearchResult found =
      SearchWavePieces(device, info.startSector, info.length, WavePieceSearchLimits{});
  if (!found.found) return;
  info.length = found.length;
  info.pieces = found.pieces;
}

}  // namespace velmora
