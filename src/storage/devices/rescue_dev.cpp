#include "storage/devices/rescue_dev.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "log/log.h"

namespace velmora {

namespace {

void Zero(uint8_t* base, int64_t baseSector, int64_t start, int64_t count) {
  std::memset(base + (start - baseSector) * SECTOR_SIZE, 0, static_cast<size_t>(count * SECTOR_SIZE));
}

}  // namespace

CRescueDev::CRescueDev(std::unique_ptr<IStorageDev> device)
    : owned_(std::move(device)), device_(owned_.get()), sectorCount_(device_->GetSectorCount()) {}

CRescueDev::CRescueDev(IStorageDev* device) : device_(device), sectorCount_(device->GetSectorCount()) {}

bool CRescueDev::ReadInner(uint8_t* base, int64_t baseSector, int64_t start, int64_t count) {
  if (device_->ReadSectors(base + (start - baseSector) * SECTOR_SIZE, start, count)) return true;
  failedReads_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

bool CRescueDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  const int64_t sectors = sectorCount_;
  if (buffer == nullptr || start < 0 || count <= 0 || start > sectors || count > sectors - start) {
    return device_->ReadSectors(buffer, start, count);
  }
  auto* base = static_cast<uint8_t*>(buffer);
  const int64_t end = start + count;
  int64_t pos = start;
  while (pos < end) {
    if (const auto badEnd = unreadable_.RangeEndAt(pos)) {
      const int64_t skip = std::min(end, *badEnd);
      Zero(base, start, pos, skip - pos);
      pos = skip;
      continue;
    }
    int64_t pieceEnd = std::min(end, pos + RESCUE_READ_SECTORS);
    if (const auto next = unreadable_.NextStartAfter(pos)) pieceEnd = std::min(pieceEnd, *next);
    if (ReadInner(base, start, pos, pieceEnd - pos)) {
      pos = pieceEnd;
      continue;
    }
    pos = Rescue(base, start, pos, pieceEnd, end);
  }
  return true;
}

// [first, pieceEnd) failed. Finds its first bad sector (the first sector alone, since a
// request that fails often starts inside a bad run; else by halving, reading the sectors
// before it on the way), crosses the bad run with doubling steps up to the first sector
// that reads, trims back from there, records what lies between as unreadable and returns
// where reading goes on.
int64_t CRescueDev::Rescue(uint8_t* base, int64_t baseSector, int64_t first, int64_t pieceEnd, int64_t end) {
  // [low, high) always holds a sector that fails.
  int64_t low = first;
  int64_t high = pieceEnd;
  if (high - low > 1 && !ReadInner(base, baseSector, low, 1)) high = low + 1;
  while (high - low > 1) {
    const int64_t mid = low + (high - low) / 2;
    if (ReadInner(base, baseSector, low, mid - low)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const int64_t bad = low;
  int64_t lastBad = bad;
  // A run that goes on from the sectors before this request is crossed with the stride it
  // had reached there, not from one sector again.
  int64_t step = 1;
  if (bad == first && first > 0) {
    const int64_t before = std::min<int64_t>(first, RESCUE_READ_SECTORS);
    step = std::max<int64_t>(1, unreadable_.Count(first - before, before));
  }
  int64_t resume = end;
  int64_t badEnd = end;
  while (true) {
    if (step >= end - lastBad) {
      // The run may reach past this request: trim back from its end instead.
      badEnd = TrimBack(base, baseSector, lastBad, end);
      break;
    }
    const int64_t probe = lastBad + step;
    if (ReadInner(base, baseSector, probe, 1)) {
      badEnd = TrimBack(base, baseSector, lastBad, probe);
      resume = probe + 1;
      break;
    }
    lastBad = probe;
    step *= 2;
  }
  Zero(base, baseSector, bad, badEnd - bad);
  unreadable_.Add(bad, badEnd - bad);
  LogA2("unreadable sectors %" PRId64 " to %" PRId64, bad, badEnd - 1);
  return resume;
}

// `lastBad` failed and `good` was read (or is the end of the request); the sectors between
// are untried. Reads backwards from `good` in pieces that double while they succeed and halve when they fail,
// and stops at the first single sector that fails. Returns the lowest sector read on the way up to `good`
// (everything from `lastBad` to it counts as unreadable).
int64_t CRescueDev::TrimBack(uint8_t* base, int64_t baseSector, int64_t lastBad, int64_t good) {
  int64_t high = good;
  int64_t step = 1;
  while (high - 1 > lastBad) {
    const int64_t piece = std::min(step, high - 1 - lastBad);
    if (ReadInner(base, baseSector, high - piece, piece)) {
      high -= piece;
      step = std::min(piece * 2, RESCUE_READ_SECTORS);
    } else if (piece == 1) {
      break;
    } else {
      step = piece / 2;
    }
  }
  return high;
}

}  // namespace velmora
