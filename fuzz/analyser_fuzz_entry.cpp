#include "analyser_fuzz_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raw/raw_search_controller.h"
#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "scan/search_statistics.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

namespace {

// The input, padded with zeros to whole sectors. Reads outside it fail, as on a real device.
class FuzzInputDev : public IStorageDev {
 public:
  FuzzInputDev(const uint8_t* data, size_t size)
      : bytes_((size + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE, uint8_t{0}) {
    if (size != 0) std::memcpy(bytes_.data(), data, size);
  }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start > GetSectorCount() || count > GetSectorCount() - start) return false;
    std::memcpy(buffer, bytes_.data() + start * SECTOR_SIZE, static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  int64_t GetSectorCount() override { return static_cast<int64_t>(bytes_.size()) / SECTOR_SIZE; }
  int GetDeviceType() override { return DEV_DISK; }
  const uint8_t* Sector(int64_t s) const { return bytes_.data() + s * SECTOR_SIZE; }

 private:
  std::vector<uint8_t> bytes_;
};

// One controller for the whole fuzzing process: its signature table points into its own
// analyser registry, which it builds once with every catalogue type.
CRAWSearchController& Controller() {
  static CRAWSearchController* controller = [] {
    ScanOptions options;
    options.rawMaxFileSize = static_cast<int64_t>(FUZZ_MAX_INPUT);
    options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
    static ScanContext context(options);
    auto* made = new CRAWSearchController(context);
    made->BeginSearch();
    return made;
  }();
  return *controller;
}

void Measure(IRawFileAnalyser* analyser, CRawFileInfo& info, IStorageDev* device) {
  try {
    analyser->MeasureLength(info, device);
  } catch (...) {
    // The controller swallows these too; what matters here is memory safety.
  }
}

// Every entry, not only the first that claims, so that each analyser sees every sector
// its signature matches.
void OfferToWholeTable(const std::vector<SignatureEntry>& table, FuzzInputDev& device) {
  for (int64_t s = 0; s < device.GetSectorCount(); ++s) {
    const uint8_t* sector = device.Sector(s);
    for (const SignatureEntry& entry : table) {
      if (!SignatureIndex::Matches(entry, sector)) continue;
      CRawFileInfo info;
      info.startSector = s;
      if (entry.analyser->CheckHeader(sector, info, nullptr) == 0) continue;
      if (info.length == 0) Measure(entry.analyser, info, &device);
    }
  }
}

}  // namespace

int RunAnalysersOnInput(const uint8_t* data, size_t size) {
  if (size > FUZZ_MAX_INPUT) return 0;
  CRAWSearchController& controller = Controller();
  FuzzInputDev device(data, size);
  OfferToWholeTable(controller.GetSignatureTable(), device);

  CRawResultSet records;
  SearchStatistics stats;
  controller.SetResultSink(&records);
  controller.SetDevice(&device);
  const auto sectors = static_cast<uint64_t>(device.GetSectorCount());
  if (sectors != 0) controller.SearchChunk(0, sectors, &stats);
  controller.SetResultSink(nullptr);
  controller.SetDevice(nullptr);
  return 0;
}

size_t FuzzAnalyserCount() { return Controller().Registry().Size(); }

}  // namespace velmora
