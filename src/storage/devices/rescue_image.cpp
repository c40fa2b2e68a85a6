#include "storage/devices/rescue_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

// Holes are left in whole file-system blocks: a 4 KiB piece of zeros is skipped, anything
// smaller is written.
constexpr int64_t kHoleBytes = 4096;

// The first byte zero and every byte equal to the one before it: memcmp runs word-wide.
bool AllZero(const uint8_t* bytes, size_t count) {
  return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

class Copier {
 public:
  Copier(CRescueDev& source, platform::ImageFile& image, CDdrescueMap& map, bool imageIsNew,
         const RescueImageCallbacks& callbacks)
      : source_(source), image_(image), map_(map), imageIsNew_(imageIsNew), callbacks_(callbacks) {}

  RescueImageResult Run();

 private:
  bool CopyRange(int64_t start, int64_t count);
  bool WriteData(int64_t byteOffset, const uint8_t* bytes, size_t count);
  bool SaveMap(bool force);

  CRescueDev& source_;
  platform::ImageFile& image_;
  CDdrescueMap& map_;
  const bool imageIsNew_;
  const RescueImageCallbacks& callbacks_;
  RescueImageResult result_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> existing_;
  std::chrono::steady_clock::time_point lastSave_ = std::chrono::steady_clock::now();
};

// Writes what was read, leaving whole zero pieces as holes; in an image that already held
// something, a zero piece is written only where the image differs. Pieces to write that
// follow one another go out in one request.
bool Copier::WriteData(int64_t byteOffset, const uint8_t* bytes, size_t count) {
  size_t runStart = 0;
  size_t done = 0;
  auto flush = [&](size_t end) {
    return end == runStart ||
           image_.WriteAt(static_cast<uint64_t>(byteOffset) + runStart, bytes + runStart, end - runStart);
  };
  while (done < count) {
    const size_t piece = std::min(static_cast<size_t>(kHoleBytes), count - done);
    const uint8_t* at = bytes + done;
    bool write = !AllZero(at, piece) || piece < static_cast<size_t>(kHoleBytes);
    if (!write && !imageIsNew_) {
      existing_.resize(piece);
      if (!image_.ReadAt(static_cast<uint64_t>(byteOffset) + done, existing_.data(), piece)) return false;
      write = !AllZero(existing_.data(), piece);
    }
    if (!write) {
      if (!flush(done)) return false;
      runStart = done + piece;
    }
    done += piece;
  }
  return flush(count);
}

// Reads [start, start + count) through the rescue reader (which gives zeros for what it
// cannot read and records it), writes the readable stretches and marks the map.
bool Copier::CopyRange(int64_t start, int64_t count) {
  buffer_.resize(static_cast<size_t>(count * SECTOR_SIZE));
  source_.ReadSectors(buffer_.data(), start, count);
  result_.sectorsTried += count;
  const CUnreadableMap& unreadable = source_.Unreadable();
  const int64_t end = start + count;
  int64_t pos = start;
  while (pos < end) {
    if (const auto badEnd = unreadable.RangeEndAt(pos)) {
      const int64_t stop = std::min(end, *badEnd);
      map_.Set(pos * SECTOR_SIZE, (stop - pos) * SECTOR_SIZE, MAP_BAD_SECTOR);
      result_.sectorsUnreadable += stop - pos;
      pos = stop;
      continue;
    }
    int64_t stop = end;
    if (const auto next = unreadable.NextStartAfter(pos)) stop = std::min(stop, *next);
    const auto* bytes = buffer_.data() + (pos - start) * SECTOR_SIZE;
    if (!WriteData(pos * SECTOR_SIZE, bytes, static_cast<size_t>((stop - pos) * SECTOR_SIZE))) {
      result_.end = RescueImageEnd::ImageWriteFailed;
      result_.error = image_.LastError();
      return false;
    }
    map_.Set(pos * SECTOR_SIZE, (stop - pos) * SECTOR_SIZE, MAP_RESCUED);
    result_.sectorsRescued += stop - pos;
    pos = stop;
  }
  return true;
}

// The map may claim only what is on the image's disk: the image's data are synced first.
bool Copier::SaveMap(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastSave_ < callbacks_.saveInterval) return true;
  lastSave_ = now;
  image_.Sync();
  if (callbacks_.saveMap && !callbacks_.saveMap()) {
    if (result_.end == RescueImageEnd::Done) result_.end = RescueImageEnd::MapWriteFailed;
    return false;
  }
  return true;
}

RescueImageResult Copier::Run() {
  const int64_t sectors = source_.GetSectorCount();
  map_.ExtendTo(sectors * SECTOR_SIZE);
  for (const auto& r : map_.SectorRanges(0, sectors, SECTOR_SIZE, MAP_RESCUED, false))
    result_.sectorsToRead += r.count;
  if (!image_.ExtendTo(static_cast<uint64_t>(sectors) * SECTOR_SIZE)) {
    result_.end = RescueImageEnd::ImageWriteFailed;
    result_.error = image_.LastError();
    return result_;
  }
  map_.currentStatus = MAP_NON_TRIED;
  // A map from the start, so that even a run killed in its first seconds leaves one.
  if (!SaveMap(true)) return result_;
  for (int64_t chunk = 0; chunk < sectors; chunk += RESCUE_IMAGE_CHUNK_SECTORS) {
    const int64_t count = std::min(RESCUE_IMAGE_CHUNK_SECTORS, sectors - chunk);
    for (const auto& r : map_.SectorRanges(chunk, count, SECTOR_SIZE, MAP_RESCUED, false)) {
      map_.currentPos = r.start * SECTOR_SIZE;
      if (!CopyRange(r.start, r.count)) {
        SaveMap(true);
        return result_;
      }
    }
    if (callbacks_.progress && !callbacks_.progress(result_.sectorsTried, result_.sectorsToRead)) {
      result_.end = RescueImageEnd::Stopped;
      SaveMap(true);
      return result_;
    }
    if (!SaveMap(false)) return result_;
  }
  map_.currentPos = sectors * SECTOR_SIZE;
  map_.currentStatus = MAP_RESCUED;
  SaveMap(true);
  return result_;
}

}  // namespace

RescueImageResult CopyToRescueImage(CRescueDev& source, platform::ImageFile& image, CDdrescueMap& map,
                                    bool imageIsNew, const RescueImageCallbacks& callbacks) {
  return Copier(source, image, map, imageIsNew, callbacks).Run();
}

int64_t MarkMapBadSectorsUnreadable(const CDdrescueMap& map, CRescueDev& source) {
  int64_t marked = 0;
  for (const auto& r : map.SectorRanges(0, source.GetSectorCount(), SECTOR_SIZE, MAP_BAD_SECTOR, true)) {
    source.MarkUnreadable(r.start, r.count);
    marked += r.count;
  }
  return marked;
}

}  // namespace velmora
