// bench_jpeg_pieces [--mib N] [--every KIB] [--picture FILE --keep BYTES]: what following JPEG
// pictures through their pieces costs where there are none to find. A card of N MiB (default
// 64) of random bytes holds, every KIB KiB (default 64), the start of a real picture: by
// default tests/data/corpus/baseline_jfif.jpg up to and a little into its scan data (a header
// between random bytes), or the first BYTES of FILE (a real first piece, the worst case: the
// search runs for every one and finds nothing: the scan's account of search time, a few times its
// plain measuring time, bounds it). Carving is timed with the search off and on, in alternating
// rounds (each a scan with its own account), and both times are printed with how many pictures the
// search found in pieces.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raw/analysers/jpg_analyser.h"
#include "raw/analysers/piece_search_budget.h"
#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

class MemoryCard : public IStorageDev {
 public:
  explicit MemoryCard(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start > GetSectorCount() || count > GetSectorCount() - start) {
      ++outside_;
      return false;
    }
    std::memcpy(buffer, bytes_.data() + start * SECTOR_SIZE, static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  int64_t GetSectorCount() override { return static_cast<int64_t>(bytes_.size()) / SECTOR_SIZE; }
  int GetDeviceType() override { return DEV_DISK; }
  int64_t ReadsOutside() const { return outside_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t outside_ = 0;
};

struct Round {
  double seconds = 0;
  int64_t measured = 0;
  int64_t inPieces = 0;
  int64_t bytes = 0;
};

Round Carve(MemoryCard& card, const std::vector<int64_t>& headers, bool search) {
  ResetPieceSearchBudget();  // each round is a scan of its own
  FileJPGAnalyser analyser;
  ScanOptions options;
  options.rawPieceSearch = search ? 1 : 0;
  analyser.UseScanOptions(options);
  Round round;
  const auto started = Clock::now();
  for (const int64_t sector : headers) {
    CRawFileInfo info;
    info.startSector = sector;
    if (analyser.MeasureLength(info, &card) == 0) continue;
    ++round.measured;
    round.bytes += info.length;
    if (!info.pieces.empty()) ++round.inPieces;
  }
  round.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return round;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  int64_t mib = 64;
  int64_t everyKib = 64;
  int rounds = 3;
  std::string picturePath = std::string(VELMORA_SOURCE_DIR) + "/tests/data/corpus/baseline_jfif.jpg";
  size_t keepBytes = 900;  // the header and tables, and some scan data
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--picture") picturePath = argv[i + 1];
    if (flag == "--keep") keepBytes = static_cast<size_t>(std::max<int64_t>(16, std::atoll(argv[i + 1])));
    if (flag == "--mib") mib = std::max<int64_t>(1, std::atoll(argv[i + 1]));
    if (flag == "--every") everyKib = std::max<int64_t>(4, std::atoll(argv[i + 1]));
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  std::ifstream in(picturePath, std::ios::binary);
  const std::vector<uint8_t> picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (picture.size() < 16) {
    std::fprintf(stderr, "bench_jpeg_pieces: %s is missing\n", picturePath.c_str());
    return 1;
  }
  // Never the end-of-image marker: the picture must go on into the random bytes.
  const size_t keep = std::min(picture.size() - 2, keepBytes);

  std::vector<uint8_t> bytes(static_cast<size_t>(mib) << 20);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t v = state * 0x2545F4914F6CDD1DULL;
    std::memcpy(bytes.data() + i, &v, std::min<size_t>(8, bytes.size() - i));
  }
  std::vector<int64_t> headers;
  const auto step = static_cast<size_t>(everyKib) << 10;
  for (size_t at = 0; at + keep <= bytes.size(); at += step) {
    std::copy(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(keep),
              bytes.begin() + static_cast<std::ptrdiff_t>(at));
    headers.push_back(static_cast<int64_t>(at / SECTOR_SIZE));
  }
  MemoryCard card(std::move(bytes));

  Round off;
  Round on;
  for (int r = 0; r < rounds; ++r) {
    const Round a = Carve(card, headers, false);
    const Round b = Carve(card, headers, true);
    off.seconds += a.seconds;
    on.seconds += b.seconds;
    off.measured = a.measured;
    on.measured = b.measured;
    off.inPieces = a.inPieces;
    on.inPieces = b.inPieces;
  }
  std::printf(
      "card: %lld MiB of random bytes, the first %zu bytes of %s every %lld KiB (%zu pictures), %d rounds\n",
      static_cast<long long>(mib), keep, picturePath.c_str(), static_cast<long long>(everyKib),
      headers.size(), rounds);
  std::printf("carving without the piece search: %.3f s a round (%lld measured)\n", off.seconds / rounds,
              static_cast<long long>(off.measured));
  std::printf("carving with the piece search:    %.3f s a round (%lld measured, %lld found in pieces)\n",
              on.seconds / rounds, static_cast<long long>(on.measured), static_cast<long long>(on.inPieces));
  std::printf("ratio: %.2f; reads past the card's end: %lld\n",
              off.seconds > 0 ? on.seconds / off.seconds : 0.0, static_cast<long long>(card.ReadsOutside()));
  return 0;
}
