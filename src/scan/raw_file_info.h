// One carved-file record and the ordered set the whole-device scan fills with them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmora {

class IRawFileAnalyser;

// One piece of a carved file that lies in several: `length` bytes from `startSector`.
struct RawFilePiece {
  int64_t startSector = 0;
  int64_t length = 0;
  bool operator==(const RawFilePiece&) const = default;
};

struct CRawFileInfo {
  std::unique_ptr<uint8_t[]> auxBuffer;  // never set by carving
  int64_t startSector = 0;               // first sector of the file on the scanned device
  int64_t length = 0;                    // bytes; 0 = not known (yet)
  int32_t typeId = 0;                    // RAW type number
  int32_t analyserTypeId = 0xFFFF;       // the claiming analyser's own type number
  IRawFileAnalyser* analyser = nullptr;  // not owned
  // Empty for a file in one piece from startSector (the usual case). Otherwise the pieces a
  // fragment search found, in file order, the first starting at startSector; their lengths
  // add up to `length`.
  std::vector<RawFilePiece> pieces;
};

// Read-back iterator over the records, in ascending start-sector order.
template <typename T>
class IIterator {
 public:
  virtual ~IIterator() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool IsDone() const = 0;
  virtual T CurrentItem() const = 0;
};

// Records keyed by start sector, ascending and unique. The set owns its records.
class CRawResultSet {
 public:
  using Map = std::map<int64_t, std::unique_ptr<CRawFileInfo>>;

  // Takes the record; false (and the record is dropped) when its start sector is taken.
  bool Insert(std::unique_ptr<CRawFileInfo> info) {
    const int64_t key = info->startSector;
    return records_.emplace(key, std::move(info)).second;
  }
  // The record that starts exactly at `sector`, or null.
  const CRawFileInfo* Find(int64_t sector) const {
    auto it = records_.find(sector);
    return it == records_.end() ? nullptr : it->second.get();
  }
  size_t Size() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  void Clear() { records_.clear(); }
  const Map& Records() const { return records_; }

  class SetIterator : public IIterator<CRawFileInfo*> {
   public:
    explicit SetIterator(const Map& map) : map_(map), it_(map.begin()) {}
    void First() override { it_ = map_.begin(); }
    void Next() override {
      if (it_ != map_.end()) ++it_;
    }
    bool IsDone() const override { return it_ == map_.end(); }
    CRawFileInfo* CurrentItem() const override { return it_ == map_.end() ? nullptr : it_->second.get(); }

   private:
    const Map& map_;
    Map::const_iterator it_;
  };
  SetIterator MakeIterator() const { return SetIterator(records_); }

 private:
  Map records_;
};

}  // namespace velmora
