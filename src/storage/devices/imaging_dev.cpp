#include "storage/devices/imaging_dev.h"

#include <cstring>

namespace velmora {
namespace {

bool ZeroSector(const uint8_t* bytes) {
  return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, SECTOR_SIZE - 1) == 0;
}

}  // namespace

CImagingDev::CImagingDev(std::unique_ptr<IStorageDev> source, CRescueDev* rescue, platform::ImageFile* image,
                         CDdrescueMap* map, bool imageIsNew, std::function<bool()> saveMap,
                         std::chrono::milliseconds saveInterval)
    : source_(std::move(source)),
      rescue_(rescue),
      image_(image),
      map_(map),
      imageIsNew_(imageIsNew),
      saveMap_(std::move(saveMap)),
      saveInterval_(saveInterval),
      sectors_(rescue->GetSectorCount()) {}

bool CImagingDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (start < 0 || count < 0 || start > sectors_ || count > sectors_ - start)
    return rescue_->ReadSectors(buffer, start, count);  // fails there, as the source would
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::lock_guard<std::mutex> lock(mutex_);
  // What the map holds as rescued comes from the image; the rest from the source.
  int64_t at = start;
  const int64_t end = start + count;
  for (const SectorRange& rescued : map_->SectorRanges(start, count, SECTOR_SIZE, MAP_RESCUED, false)) {
    // `rescued` here is a range NOT wholly rescued: everything before it is.
    if (rescued.start > at &&
        !image_->ReadAt(static_cast<uint64_t>(at) * SECTOR_SIZE, bytes + (at - start) * SECTOR_SIZE,
                        static_cast<size_t>(rescued.start - at) * SECTOR_SIZE))
      return false;
    if (!ReadFromSource(bytes + (rescued.start - start) * SECTOR_SIZE, rescued.start, rescued.count))
      return false;
    at = rescued.start + rescued.count;
  }
  if (at < end && !image_->ReadAt(static_cast<uint64_t>(at) * SECTOR_SIZE, bytes + (at - start) * SECTOR_SIZE,
                                  static_cast<size_t>(end - at) * SECTOR_SIZE))
    return false;
  SaveMapIfDue(false);
  return true;
}

bool CImagingDev::ReadFromSource(uint8_t* bytes, int64_t start, int64_t count) {
  if (!rescue_->ReadSectors(bytes, start, count)) return false;
  fromSource_ += count;
  Record(bytes, start, count);
  return true;
}

// The sectors the rescue reader could not read are bad; the others are written (zeros of a
// new image left as holes) and rescued.
void CImagingDev::Record(const uint8_t* bytes, int64_t start, int64_t count) {
  dirty_ = true;
  const bool anyBad = rescue_->CountUnreadable(start, count) > 0;
  int64_t s = start;
  const int64_t end = start + count;
  while (s < end) {
    const bool bad = anyBad && rescue_->CountUnreadable(s, 1) > 0;
    int64_t runEnd = anyBad ? s + 1 : end;
    while (runEnd < end && (rescue_->CountUnreadable(runEnd, 1) > 0) == bad) ++runEnd;
    if (bad) {
      map_->Set(s * SECTOR_SIZE, (runEnd - s) * SECTOR_SIZE, MAP_BAD_SECTOR);
    } else {
      int64_t w = s;
      while (w < runEnd && !writeFailed_) {
        const bool zero = imageIsNew_ && ZeroSector(bytes + (w - start) * SECTOR_SIZE);
        int64_t wEnd = w + 1;
        while (wEnd < runEnd && (imageIsNew_ && ZeroSector(bytes + (wEnd - start) * SECTOR_SIZE)) == zero)
          ++wEnd;
        if (!zero &&
            !image_->WriteAt(static_cast<uint64_t>(w) * SECTOR_SIZE, bytes + (w - start) * SECTOR_SIZE,
                             static_cast<size_t>(wEnd - w) * SECTOR_SIZE)) {
          writeFailed_ = true;
          error_ = image_->LastError();
        }
        w = wEnd;
      }
      // Only what reached the image counts as rescued.
      if (!writeFailed_) map_->Set(s * SECTOR_SIZE, (runEnd - s) * SECTOR_SIZE, MAP_RESCUED);
    }
    s = runEnd;
  }
}

void CImagingDev::SaveMapIfDue(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!dirty_ || (!force && now - lastSave_ < saveInterval_)) return;
  // The data first, so that the map never says rescued of what the image may not hold.
  if (!image_->Sync() && !writeFailed_) {
    writeFailed_ = true;
    error_ = image_->LastError();
  }
  if (saveMap_ && !saveMap_()) mapSaveFailed_ = true;
  lastSave_ = now;
  dirty_ = false;
}

bool CImagingDev::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  dirty_ = true;
  SaveMapIfDue(true);
  return !writeFailed_ && !mapSaveFailed_;
}

}  // namespace velmora
