#include "scanners/exfat/exfat_fuzz_entry.h"

#include <cstring>
#include <vector>

#include "filetree/file_node.h"
#include "scanners/exfat/exfat_boot_region.h"
#include "scanners/exfat/exfat_tree_builder.h"
#include "scanners/exfat/exfat_volume.h"

namespace velmora {
namespace {

// The fuzz input as a device; sectors past its end read as failures.
class BytesDev : public IStorageDev {
 public:
  BytesDev(const uint8_t* data, size_t size) : bytes_(data, data + size) {
    bytes_.resize((size + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
  }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    const int64_t sectors = GetSectorCount();
    if (start < 0 || count < 0 || start > sectors || count > sectors - start) return false;
    std::memcpy(buffer, bytes_.data() + start * SECTOR_SIZE, static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  int64_t GetSectorCount() override { return static_cast<int64_t>(bytes_.size()) / SECTOR_SIZE; }
  int GetDeviceType() override { return DEV_VOLUME; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

void FuzzExFATVolume(const uint8_t* data, size_t size) {
  const ByteSpan bytes(data, size);
  CheckExFATBootRegion(bytes);
  const ExFATBootParse parse = ParseExFATBootSector(bytes);
  if (!parse.boot) return;
  BytesDev device(data, size);
  std::unique_ptr<ExFATVolume> volume = ExFATVolume::MountWithGeometry(&device, *parse.boot);
  if (!volume) return;
  DeleteTree(BuildExFATTreeFromVolume(*volume, nullptr));
}

void FuzzExFATEntrySets(const uint8_t* data, size_t size) {
  for (bool deleted : {false, true}) {
    ExFATEntrySetParser parser(deleted);
    for (size_t offset = 0; offset + EXFAT_ENTRY_SIZE <= size; offset += EXFAT_ENTRY_SIZE) {
      const ExFATEntryEvent event = parser.Feed(ByteSpan(data + offset, EXFAT_ENTRY_SIZE));
      if (event.kind == ExFATEntryEvent::Kind::kSet) ExFATTimestampToFileTime(event.set.modified);
    }
    parser.End();
  }
  ExFATEntrySetChecksum(ByteSpan(data, size));
}

}  // namespace velmora
