// Taking a rescue image in the same pass as a scan: every read of the source that the scan
// and the tree builds make goes through here; what the rescue reader reads is written into
// the image at its place (whole zero sectors of a new image are left as holes) and marked
// rescued ('+') in the ddrescue map, what it cannot read is marked bad ('-'). Sectors that
// the map already holds as rescued are read from the image, not from the source, so a run
// after an earlier one asks the card only for the rest. The map is saved at most every
// `saveInterval` and by Finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/image_file.h"
#include "storage/devices/ddrescue_map.h"
#include "storage/devices/rescue_dev.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class CImagingDev : public IStorageDev {
 public:
  // Owns `source` (a CRescueDev, which `rescue` points at) ; the image and the map are not
  // owned. `imageIsNew`: the image holds nothing yet.
  CImagingDev(std::unique_ptr<IStorageDev> source, CRescueDev* rescue, platform::ImageFile* image,
              CDdrescueMap* map, bool imageIsNew, std::function<bool()> saveMap,
              std::chrono::milliseconds saveInterval = std::chrono::milliseconds(2000));

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override { return sectors_; }
  int GetDeviceType() override { return rescue_->GetDeviceType(); }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    return rescue_->CountUnreadable(start, count);
  }

  // Makes the image durable and saves the map. False when writing the image or the map
  // failed at any time (errno in Error()); reading went on regardless.
  bool Finish();
  int Error() const { return error_; }
  bool MapSaveFailed() const { return mapSaveFailed_; }
  // Sectors asked of the source (not served from the image).
  int64_t SectorsFromSource() const { return fromSource_; }

 private:
  bool ReadFromSource(uint8_t* bytes, int64_t start, int64_t count);
  void Record(const uint8_t* bytes, int64_t start, int64_t count);
  void SaveMapIfDue(bool force);

  std::unique_ptr<IStorageDev> source_;
  CRescueDev* rescue_;
  platform::ImageFile* image_;
  CDdrescueMap* map_;
  const bool imageIsNew_;
  std::function<bool()> saveMap_;
  std::chrono::milliseconds saveInterval_;
  int64_t sectors_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point lastSave_ = std::chrono::steady_clock::now();
  int error_ = 0;
  bool writeFailed_ = false;
  bool mapSaveFailed_ = false;
  bool dirty_ = false;
  int64_t fromSource_ = 0;
};

}  // namespace velmora
