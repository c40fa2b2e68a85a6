#include "raw/analysers/jpeg_fragment_search.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of the device are read this many at a time as the decoder asks for them.
constexpr int64_t READ_CHUNK_BYTES = 128 * SECTOR_SIZE;
// The decoder's input buffer.
constexpr size_t SOURCE_BUFFER_BYTES = 4096;
// A band of picture (one row of 8 x 8 blocks, seen at 1/8 scale) whose samples differ from
// the band above by more than this on average, and by more than JUMP_FACTOR times the
// average difference of the bands so far, is taken for garbage: photographs change
// gradually from band to band, while bytes of another file decoded as this picture's
// entropy-coded data give samples that have nothing to do with their neighbours.
constexpr double MIN_JUMP = 40.0;
constexpr double JUMP_FACTOR = 4.0;
// A continuation that does not end the picture must decode this many more bands than the
// piece before it did before it is built on: bytes of another file decoded as this picture
// often pass for a band, seldom for two.
constexpr int32_t MIN_PROGRESS_BANDS = 2;
// A continuation that decodes this many more bands is built on at once; one between the two
// bounds only after every other continuation of the same break was tried (another picture's
// entropy-coded data, decoded as this one's, can pass for a band or two of picture).
constexpr int32_t STRONG_PROGRESS_BANDS = 4;
constexpr int64_t STRONG_LOOKAHEAD_BLOCKS = 4;
// The decoder reports a failure a few bytes before or after the bytes that caused it (it
// reads ahead into its bit buffer and stops at a marker): the break is looked for from this
// far past the reported point.
constexpr int64_t REPORT_SLACK_BYTES = 64;
// A continuation is decoded only when the entropy-coded data that starts at it runs this far,
// or ends cleanly before (see PieceSearch::Plausible).
constexpr int64_t MIN_CONTINUATION_BYTES = 4096;
// How far before the point where decoding failed the break is looked for, at most.
constexpr int64_t MAX_BACK_BYTES = 64 * 1024;
// Where the file system knows the free blocks: how many blocks before the point of failure
// are tried as the break when none of them is plainly another file's.
constexpr size_t MAX_FREE_BLOCK_CUTS = 8;

// One piece of the candidate stream: bytes [offset, offset + length) counted from the file's
// first byte; length < 0 for the last piece, which runs to the end of what can be read.
struct Piece {
  int64_t offset = 0;
  int64_t length = -1;
};

// The bytes from the file's first byte on, read from the device as needed, never past its
// last sector nor past `maxBytes`; or bytes already in memory.
class SpanBytes {
 public:
  SpanBytes(IStorageDev* device, int64_t startSector, int64_t maxBytes)
      : device_(device), startSector_(startSector) {
    const int64_t deviceSectors = device != nullptr ? device->GetSectorCount() : 0;
    const int64_t available =
        startSector >= 0 && startSector < deviceSectors ? (deviceSectors - startSector) * SECTOR_SIZE : 0;
    limit_ = std::max<int64_t>(0, std::min(available, maxBytes));
  }
  explicit SpanBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    limit_ = static_cast<int64_t>(bytes_.size());
  }

  // Bytes that can be read at most.
  int64_t Limit() const { return limit_; }

  // Up to `count` bytes from `offset`; the number given, 0 at the end.
  size_t Copy(int64_t offset, uint8_t* out, size_t count) {
    if (offset < 0 || offset >= limit_) return 0;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(count), limit_ - offset);
    if (!Load(offset + want)) return Copy(offset, out, count);  // the limit came down
    std::memcpy(out, bytes_.data() + offset, static_cast<size_t>(want));
    return static_cast<size_t>(want);
  }

  // A pointer to `count` bytes at `offset`, or null when they cannot all be read.
  const uint8_t* Look(int64_t offset, int64_t count) {
    if (offset < 0 || count < 0 || offset > limit_ - count) return nullptr;
    if (!Load(offset + count)) return nullptr;
    return bytes_.data() + offset;
  }

 private:
  // Makes the bytes up to `end` present; false when a read failed, which makes the span end
  // at the last byte read.
  bool Load(int64_t end) {
    while (static_cast<int64_t>(bytes_.size()) < end) {
      const auto have = static_cast<int64_t>(bytes_.size());
      const int64_t chunk = std::min(READ_CHUNK_BYTES, limit_ - have);
      bytes_.resize(static_cast<size_t>(have + chunk));
      const int64_t sectors = (chunk + SECTOR_SIZE - 1) / SECTOR_SIZE;
      if (device_ == nullptr || chunk % SECTOR_SIZE != 0 ||
          !device_->ReadSectors(bytes_.data() + have, startSector_ + have / SECTOR_SIZE, sectors)) {
        // An unreadable sector is no place to look for a picture's bytes.
        bytes_.resize(static_cast<size_t>(have));
        limit_ = have;
        return false;
      }
    }
    return true;
  }

  IStorageDev* device_ = nullptr;
  int64_t startSector_ = 0;
  int64_t limit_ = 0;
  std::vector<uint8_t> bytes_;
};

// The stream the decoder sees: the pieces one after the other.
class PieceStream {
 public:
  PieceStream(SpanBytes& span, const std::vector<Piece>& pieces) : span_(span), pieces_(pieces) {}

  size_t Copy(int64_t streamOffset, uint8_t* out, size_t count) {
    int64_t pieceStart = 0;
    for (const Piece& piece : pieces_) {
      const int64_t length = piece.length >= 0 ? piece.length : span_.Limit() - piece.offset;
      if (streamOffset < pieceStart + length) {
        const int64_t inPiece = streamOffset - pieceStart;
        const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), length - inPiece));
        return span_.Copy(piece.offset + inPiece, out, n);
      }
      pieceStart += length;
    }
    return 0;
  }

 private:
  SpanBytes& span_;
  const std::vector<Piece>& pieces_;
};

// Where stream offset `at` lies on the device (bytes from the file's first byte), and in
// which piece; piece index -1 when it is past the pieces.
std::pair<int64_t, int> StreamToFile(const std::vector<Piece>& pieces, int64_t limit, int64_t at) {
  int64_t pieceStart = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int64_t length = pieces[i].length >= 0 ? pieces[i].length : limit - pieces[i].offset;
    if (at < pieceStart + length || i + 1 == pieces.size()) {
      return {pieces[i].offset + (at - pieceStart), static_cast<int>(i)};
    }
    pieceStart += length;
  }
  return {0, -1};
}

struct DecodeOutcome {
  bool whole = false;      // decoded to the end-of-image marker without a complaint
  int64_t end = 0;         // stream offset after the end-of-image marker (whole pictures)
  int64_t failAt = 0;      // stream offset at which the first complaint arose
  int64_t lastGoodAt = 0;  // stream offset after the last band that decoded well before it
  int32_t goodBands = 0;   // bands decoded well before the complaint
};

struct Source {
  jpeg_source_mgr pub{};
  PieceStream* stream = nullptr;
  int64_t bufferAt = 0;  // stream offset of buffer[0]
  int64_t nextAt = 0;    // stream offset of the byte after the buffer's contents
  bool ranOut = false;
  JOCTET buffer[SOURCE_BUFFER_BYTES]{};
};

struct Complaints {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
};

// The state of one decoder run, outside the frame that calls setjmp so that nothing in it is
// left undefined by a longjmp.
struct DecodeRun {
  jpeg_decompress_struct cinfo{};
  Complaints complaints;
  Source source;
  std::vector<JSAMPLE> line;
  std::vector<JSAMPLE> previous;
  DecodeOutcome outcome;
  double jumpSum = 0;
  int32_t jumps = 0;
};

int64_t Consumed(const Source& s) {
  return s.bufferAt + static_cast<int64_t>(s.pub.next_input_byte - s.buffer);
}

// Every error and every warning ends the run: a warning in the entropy-coded data (a marker
// where none may be, a code no table holds, data left over) is exactly what a break looks
// like.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* c = reinterpret_cast<Complaints*>(cinfo->err);
  std::longjmp(c->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnError(cinfo);
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<Source*>(cinfo->src);
  const size_t n = s->stream->Copy(s->nextAt, s->buffer, SOURCE_BUFFER_BYTES);
  s->bufferAt = s->nextAt;
  if (n == 0) {
    // Out of bytes before the picture ended: the run failed there.
    s->ranOut = true;
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = 0;
    OnError(reinterpret_cast<j_common_ptr>(cinfo));
  }
  s->nextAt += static_cast<int64_t>(n);
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = n;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<Source*>(cinfo->src);
  if (count <= 0) return;
  const auto skip = static_cast<size_t>(count);
  if (skip <= s->pub.bytes_in_buffer) {
    s->pub.next_input_byte += skip;
    s->pub.bytes_in_buffer -= skip;
    return;
  }
  const int64_t target = Consumed(*s) + static_cast<int64_t>(skip);
  s->nextAt = target;
  s->bufferAt = target;
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

void NoOutput(j_common_ptr) {}

// Mean absolute difference of two lines of samples.
double LineJump(const std::vector<JSAMPLE>& a, const std::vector<JSAMPLE>& b) {
  if (a.empty()) return 0;
  int64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return static_cast<double>(sum) / static_cast<double>(a.size());
}

// Decodes until the first complaint; true for a whole picture. Only `run` changes.
bool RunDecoder(DecodeRun& run) {
  jpeg_decompress_struct& cinfo = run.cinfo;
  cinfo.err = jpeg_std_error(&run.complaints.pub);
  run.complaints.pub.error_exit = OnError;
  run.complaints.pub.emit_message = OnMessage;
  run.complaints.pub.output_message = NoOutput;
  if (setjmp(run.complaints.jump) != 0) {
    run.outcome.failAt = Consumed(run.source);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  run.source.pub.init_source = InitSource;
  run.source.pub.fill_input_buffer = FillInput;
  run.source.pub.skip_input_data = SkipInput;
  run.source.pub.resync_to_restart = jpeg_resync_to_restart;
  run.source.pub.term_source = TermSource;
  cinfo.src = &run.source.pub;
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.progressive_mode || cinfo.arith_code) {
    // Only sequential Huffman pictures are searched: the scans of a progressive one each
    // cover the whole picture, so a band cannot be checked as it arrives.
    run.outcome.failAt = 0;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // At 1/8 scale each output sample is one block's average, which is all the band check
  // needs, and the inverse transform costs next to nothing.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.out_color_space = cinfo.jpeg_color_space;
  jpeg_start_decompress(&cinfo);
  const size_t width = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
  run.line.assign(width, 0);
  run.previous.assign(width, 0);
  run.outcome.lastGoodAt = Consumed(run.source);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = run.line.data();
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (cinfo.output_scanline > 1) {
      const double jump = LineJump(run.line, run.previous);
      const double average = run.jumps > 0 ? run.jumpSum / run.jumps : 0;
      if (run.jumps > 0 && jump > MIN_JUMP && jump > JUMP_FACTOR * average) {
        run.outcome.failAt = Consumed(run.source);
        jpeg_destroy_decompress(&cinfo);
        return false;
      }
      run.jumpSum += jump;
      ++run.jumps;
    }
    run.line.swap(run.previous);
    run.outcome.lastGoodAt = Consumed(run.source);
    ++run.outcome.goodBands;
  }
  jpeg_finish_decompress(&cinfo);
  const bool ranOut = run.source.ranOut;
  run.outcome.end = Consumed(run.source);
  run.outcome.failAt = run.outcome.end;
  jpeg_destroy_decompress(&cinfo);
  run.outcome.whole = !ranOut;
  return run.outcome.whole;
}

DecodeOutcome Decode(SpanBytes& span, const std::vector<Piece>& pieces) {
  PieceStream stream(span, pieces);
  auto run = std::make_unique<DecodeRun>();
  run->source.stream = &stream;
  RunDecoder(*run);
  return run->outcome;
}

// What a block may be to a picture's entropy-coded data. There every FF byte is followed by
// 00 (a stuffed FF), a restart marker, the end-of-image marker or more fill bytes; anything
// else (another file's bytes, random data) holds other pairs almost surely.
enum class BlockKind {
  ScanData,    // may be entropy-coded data throughout
  PictureEnd,  // entropy-coded data up to an end-of-image marker
  NewPicture,  // the first block of another picture
  Blank,       // one byte value throughout: space never written (or wiped), not compressed
               // data; zeros would even decode, as a flat stretch of picture
  Foreign,     // a pair no entropy-coded data holds
};

BlockKind ClassifyBlock(const uint8_t* block, int64_t count) {
  if (count >= 3 && block[0] == 0xFF && block[1] == 0xD8 && block[2] == 0xFF) return BlockKind::NewPicture;
  if (std::all_of(block, block + count, [&](uint8_t b) { return b == block[0]; })) return BlockKind::Blank;
  for (int64_t i = 0; i + 1 < count; ++i) {
    if (block[i] != 0xFF) continue;
    const uint8_t next = block[i + 1];
    if (next == JPEG_EOI) return BlockKind::PictureEnd;  // the rest is whatever follows the picture
    if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return BlockKind::Foreign;
  }
  return BlockKind::ScanData;
}

// Whether a block may hold entropy-coded data of a baseline picture.
bool CouldBeScanData(const uint8_t* block, int64_t count) {
  const BlockKind kind = ClassifyBlock(block, count);
  return kind == BlockKind::ScanData || kind == BlockKind::PictureEnd;
}

class PieceSearch {
 public:
  PieceSearch(IStorageDev* device, int64_t startSector, const JpegPieceSearchLimits& limits)
      : span_(device, startSector, limits.maxSpanBytes),
        startSector_(startSector),
        limits_(limits),
        block_(std::max<int64_t>(SECTOR_SIZE, limits.blockBytes / SECTOR_SIZE * SECTOR_SIZE)),
        deadline_(Clock::now() + limits.maxTime) {}

  JpegPieceSearchResult Run() {
    JpegPieceSearchResult result;
    std::vector<Piece> pieces{Piece{}};
    const DecodeOutcome first = Try(pieces);
    // A picture that decodes whole needs no search; one whose first piece does not hold two
    // good bands gives nothing to measure a continuation against.
    if (!first.whole && first.goodBands >= 2 && Extend(pieces, first)) {
      result.found = true;
      for (const Piece& p : found_) {
        result.pieces.push_back(RawFilePiece{startSector_ + p.offset / SECTOR_SIZE, p.length});
        result.length += p.length;
      }
    }
    result.decodes = decodes_;
    return result;
  }

 private:
  bool Spent() const { return decodes_ >= limits_.maxDecodes || Clock::now() >= deadline_; }

  DecodeOutcome Try(const std::vector<Piece>& pieces) {
    ++decodes_;
    return Decode(span_, pieces);
  }

  BlockKind Kind(int64_t offset) {
    auto [it, fresh] = kinds_.try_emplace(offset, BlockKind::Foreign);
    if (fresh) {
      const int64_t count = std::min(block_, span_.Limit() - offset);
      const uint8_t* bytes = count > 0 ? span_.Look(offset, count) : nullptr;
      if (bytes != nullptr) it->second = ClassifyBlock(bytes, count);
    }
    return it->second;
  }

  // Whether a continuation may start at this block: a free block of entropy-coded data whose
  // run of such blocks goes on for MIN_CONTINUATION_BYTES or ends cleanly before that (at
  // the end-of-image marker, at another picture's first block, at space never written, at
  // the end of what can be read). Random bytes or another file's compressed data hold a
  // foreign pair within a few hundred bytes almost surely: they cost no decode.
  bool Plausible(int64_t offset) {
    auto [it, fresh] = plausible_.try_emplace(offset, false);
    if (!fresh) return it->second;
    const BlockKind first = Kind(offset);
    bool holds = first == BlockKind::ScanData || first == BlockKind::PictureEnd;
    if (holds && limits_.isSectorUsed && limits_.isSectorUsed(startSector_ + offset / SECTOR_SIZE))
      holds = false;
    for (int64_t at = offset; holds && first == BlockKind::ScanData;) {
      at += block_;
      if (at - offset >= MIN_CONTINUATION_BYTES || at >= span_.Limit()) break;
      const BlockKind kind = Kind(at);
      if (kind == BlockKind::Foreign) holds = false;
      if (kind != BlockKind::ScanData) break;
    }
    it->second = holds;
    return holds;
  }

  // The pieces of a whole picture, the last one cut after the end-of-image marker.
  void Keep(std::vector<Piece> pieces, int64_t end) {
    int64_t pieceStart = 0;
    std::vector<Piece> kept;
    for (Piece p : pieces) {
      const int64_t length = p.length >= 0 ? p.length : span_.Limit() - p.offset;
      p.length = std::min(length, end - pieceStart);
      if (p.length <= 0) break;
      kept.push_back(p);
      pieceStart += length;
    }
    found_ = std::move(kept);
  }

  // Given the open last piece and how decoding through it failed, finds where that piece
  // breaks and where the picture goes on.
  bool Extend(const std::vector<Piece>& pieces, const DecodeOutcome& outcome) {
    if (outcome.whole) {
      Keep(pieces, outcome.end);
      return true;
    }
    if (static_cast<int32_t>(pieces.size()) >= limits_.maxPieces) return false;
    const Piece last = pieces.back();
    const auto [failAt, failPiece] = StreamToFile(pieces, span_.Limit(), outcome.failAt);
    if (failPiece != static_cast<int>(pieces.size()) - 1) return false;
    // The break lies at a block boundary between the last good band (one band earlier for
    // safety, as a band may decode partly well) and the point of failure.
    const auto [goodAt, goodPiece] = StreamToFile(pieces, span_.Limit(), outcome.lastGoodAt);
    int64_t lowest = goodPiece == failPiece ? goodAt : last.offset;
    lowest = std::max({lowest - block_, last.offset + block_, failAt - MAX_BACK_BYTES});
    const int64_t highest = std::min(failAt + REPORT_SLACK_BYTES, span_.Limit()) / block_ * block_;
    using Candidate = std::pair<std::vector<Piece>, DecodeOutcome>;
    const auto byBands = [](const Candidate& a, const Candidate& b) {
      return a.second.goodBands > b.second.goodBands;
    };
    std::vector<Candidate> weak;
    for (int64_t cut = highest; cut >= lowest; cut -= block_) {
      const int64_t lastContinuation = std::min(cut + limits_.maxGapBytes, span_.Limit() - 1);
      std::vector<Candidate> strong;
      int64_t strongUntil = -1;
      for (int64_t next = cut + block_; next <= lastContinuation + block_; next += block_) {
        // Strong continuations are compared with those a few blocks on before one is built
        // on: the last block of the file in the gap, read before the true continuation, can
        // pass for picture (its end and the zeros after it), and so the continuation read a
        // block too early decodes far, only shifted.
        if (!strong.empty() && (next > strongUntil || next > lastContinuation)) {
          std::stable_sort(strong.begin(), strong.end(), byBands);
          for (const auto& [trial, o] : strong) {
            if (Spent()) return false;
            if (Extend(trial, o)) return true;
          }
          strong.clear();
        }
        if (next > lastContinuation) break;
        if (Spent()) return false;
        if (!Plausible(next)) continue;
        std::vector<Piece> trial = pieces;
        trial.back().length = cut - last.offset;
        trial.push_back(Piece{next, -1});
        const DecodeOutcome o = Try(trial);
        if (o.whole) {
          Keep(trial, o.end);
          return true;
        }
        const int piece = StreamToFile(trial, span_.Limit(), o.failAt).second;
        // Failing before the cut: the cut piece itself already holds foreign bytes, so no
        // continuation can help it.
        if (piece < static_cast<int>(trial.size()) - 1) break;
        if (o.goodBands >= outcome.goodBands + STRONG_PROGRESS_BANDS) {
          if (strong.empty()) strongUntil = next + STRONG_LOOKAHEAD_BLOCKS * block_;
          strong.emplace_back(std::move(trial), o);
        } else if (o.goodBands >= outcome.goodBands + MIN_PROGRESS_BANDS) {
          weak.emplace_back(std::move(trial), o);
        }
      }
      for (const auto& [trial, o] : strong) {
        if (Spent()) return false;
        if (Extend(trial, o)) return true;
      }
    }
    std::stable_sort(weak.begin(), weak.end(), byBands);
    for (const auto& [trial, o] : weak) {
      if (Spent()) return false;
      if (Extend(trial, o)) return true;
    }
    return false;
  }

  SpanBytes span_;
  int64_t startSector_;
  const JpegPieceSearchLimits& limits_;
  int64_t block_;
  Clock::time_point deadline_;
  int32_t decodes_ = 0;
  std::unordered_map<int64_t, bool> plausible_;
  std::unordered_map<int64_t, BlockKind> kinds_;
  std::vector<Piece> found_;
};

// The search where a file system knows the picture's size and which blocks live files hold:
// the picture takes the free blocks from its first one on, as its first-fit writer took
// them, except for runs of free blocks that hold other data (a file deleted since, or the
// rest of a gap the picture did not fill). Each break is cut where the blocks taken stop
// being this picture's and continued at the free block after which the rest decodes best.
class FreeBlockSearch {
 public:
  FreeBlockSearch(IStorageDev* device, int64_t startSector, int64_t size, const JpegPieceSearchLimits& limits)
      : span_(device, startSector, limits.maxSpanBytes),
        startSector_(startSector),
        size_(size),
        limits_(limits),
        block_(std::max<int64_t>(SECTOR_SIZE, limits.blockBytes / SECTOR_SIZE * SECTOR_SIZE)),
        deadline_(Clock::now() + limits.maxTime) {}

  JpegPieceSearchResult Run() {
    JpegPieceSearchResult result;
    std::vector<Skip> skips;
    std::vector<Piece> pieces = Layout(skips);
    DecodeOutcome outcome = Try(pieces);
    // The free blocks in order already make the picture: nothing to change.
    if (pieces.empty() || outcome.whole || outcome.goodBands < 2) {
      result.decodes = decodes_;
      return result;
    }
    for (int32_t breaks = 1; breaks < limits_.maxPieces && !Spent(); ++breaks) {
      std::optional<Trial> best;
      for (const int64_t cut : Cuts(pieces, outcome)) {
        for (int64_t next = cut + 1; (next - cut) * block_ <= limits_.maxGapBytes && !Spent(); ++next) {
          if (next * block_ >= span_.Limit()) break;
          if (!Free(next) || !Plausible(next)) continue;
          std::vector<Skip> trialSkips = skips;
          trialSkips.push_back(Skip{cut, next});
          std::vector<Piece> trial = Layout(trialSkips);
          if (trial.empty()) break;
          const DecodeOutcome o = Try(trial);
          if (o.whole && o.end == size_) {
            Finish(trial, result);
            return result;
          }
          if (o.whole) continue;  // ends elsewhere: not this picture's continuation
          if (o.goodBands >= outcome.goodBands + MIN_PROGRESS_BANDS &&
              (!best || o.goodBands > best->outcome.goodBands)) {
            best = Trial{trialSkips, trial, o};
          }
        }
      }
      if (!best) break;
      skips = best->skips;
      pieces = best->pieces;
      outcome = best->outcome;
    }
    result.decodes = decodes_;
    return result;
  }

 private:
  // Free blocks [from, to) that the picture does not take.
  struct Skip {
    int64_t from = 0;
    int64_t to = 0;
  };
  struct Trial {
    std::vector<Skip> skips;
    std::vector<Piece> pieces;
    DecodeOutcome outcome;
  };

  bool Spent() const { return decodes_ >= limits_.maxDecodes || Clock::now() >= deadline_; }

  DecodeOutcome Try(const std::vector<Piece>& pieces) {
    ++decodes_;
    return Decode(span_, pieces);
  }

  bool Free(int64_t blockIndex) const {
    return blockIndex == 0 || !limits_.isSectorUsed ||
           !limits_.isSectorUsed(startSector_ + blockIndex * block_ / SECTOR_SIZE);
  }

  bool Plausible(int64_t blockIndex) {
    const int64_t offset = blockIndex * block_;
    const int64_t count = std::min(block_, span_.Limit() - offset);
    const uint8_t* bytes = count > 0 ? span_.Look(offset, count) : nullptr;
    return bytes != nullptr && CouldBeScanData(bytes, count);
  }

  // The free blocks from the first on, less the skipped ones, as pieces of `size_` bytes;
  // empty when the span ends first.
  std::vector<Piece> Layout(const std::vector<Skip>& skips) const {
    std::vector<Piece> pieces;
    int64_t left = size_;
    for (int64_t b = 0; left > 0; ++b) {
      if (b * block_ >= span_.Limit()) return {};
      const bool skipped =
          std::any_of(skips.begin(), skips.end(), [b](const Skip& s) { return b >= s.from && b < s.to; });
      if (skipped || !Free(b)) continue;
      const int64_t take = std::min(left, block_);
      if (!pieces.empty() && pieces.back().offset + pieces.back().length == b * block_) {
        pieces.back().length += take;
      } else {
        pieces.push_back(Piece{b * block_, take});
      }
      left -= take;
    }
    return pieces;
  }

  // The blocks at which the taken blocks may stop being this picture's: the first block
  // between the last good band and the failure that cannot be entropy-coded data (another
  // file's header), or else each of those blocks, latest first.
  std::vector<int64_t> Cuts(const std::vector<Piece>& pieces, const DecodeOutcome& o) {
    const int64_t fail = StreamToFile(pieces, span_.Limit(), std::min(o.failAt, size_ - 1)).first / block_;
    const int64_t good = StreamToFile(pieces, span_.Limit(), o.lastGoodAt).first / block_;
    std::vector<int64_t> taken;
    for (int64_t b = std::max<int64_t>(1, good - 1); b <= fail; ++b) {
      const bool inPieces = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
        return b * block_ >= p.offset && b * block_ < p.offset + p.length;
      });
      if (!inPieces) continue;
      if (!Plausible(b)) return {b};
      taken.push_back(b);
    }
    std::reverse(taken.begin(), taken.end());
    if (taken.size() > MAX_FREE_BLOCK_CUTS) taken.resize(MAX_FREE_BLOCK_CUTS);
    return taken;
  }

  void Finish(const std::vector<Piece>& pieces, JpegPieceSearchResult& result) const {
    result.found = true;
    for (const Piece& p : pieces) {
      result.pieces.push_back(RawFilePiece{startSector_ + p.offset / SECTOR_SIZE, p.length});
      result.length += p.length;
    }
    result.decodes = decodes_;
  }

  SpanBytes span_;
  int64_t startSector_;
  int64_t size_;
  const JpegPieceSearchLimits& limits_;
  int64_t block_;
  Clock::time_point deadline_;
  int32_t decodes_ = 0;
};

}  // namespace

JpegPieceSearchResult SearchJpegPieces(IStorageDev* device, int64_t startSector,
                                       const JpegPieceSearchLimits& limits) {
  if (device == nullptr || startSector < 0 || startSector >= device->GetSectorCount()) return {};
  PieceSearch search(device, startSector, limits);
  return search.Run();
}

JpegPieceSearchResult SearchJpegPiecesInFreeBlocks(IStorageDev* device, int64_t startSector, int64_t size,
                                                   const JpegPieceSearchLimits& limits) {
  if (device == nullptr || startSector < 0 || startSector >= device->GetSectorCount() || size <= 0) return {};
  FreeBlockSearch search(device, startSector, size, limits);
  return search.Run();
}

bool JpegPiecesDecodeWhole(IStorageDev* device, const std::vector<RawFilePiece>& pieces) {
  if (device == nullptr || pieces.empty()) return false;
  std::vector<uint8_t> bytes;
  const int64_t deviceSectors = device->GetSectorCount();
  for (const RawFilePiece& piece : pieces) {
    const int64_t sectors = (piece.length + SECTOR_SIZE - 1) / SECTOR_SIZE;
    if (piece.length <= 0 || piece.startSector < 0 || piece.startSector > deviceSectors - sectors ||
        static_cast<int64_t>(bytes.size()) + piece.length > JpegPieceSearchLimits{}.maxSpanBytes) {
      return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(sectors * SECTOR_SIZE));
    if (!device->ReadSectors(data.data(), piece.startSector, sectors)) return false;
    bytes.insert(bytes.end(), data.begin(), data.begin() + piece.length);
  }
  const auto total = static_cast<int64_t>(bytes.size());
  SpanBytes span(std::move(bytes));
  const DecodeOutcome o = Decode(span, {Piece{0, total}});
  return o.whole && o.end == total;
}

}  // namespace velmora
