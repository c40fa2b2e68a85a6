// Test helpers for the carving analysers: a device that fails the test on any request past
// its end, the per-sector signature walk as the RAW search runs it, and corpus loading.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "raw/analysers/raw_type_registration.h"
#include "raw/raw_analyser_registry.h"
#include "scan/raw_file_info.h"
#include "support/memory_dev.h"

namespace velmora::test {

// A memory device that reports every request outside the device as a test failure, so a
// reader that asks for sectors past the end is caught even though the read would just fail.
class BoundsCheckingDev : public MemoryDev {
 public:
  using MemoryDev::MemoryDev;
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    EXPECT_TRUE(start >= 0 && count > 0 && start <= GetSectorCount() && count <= GetSectorCount() - start)
        << "read of " << count << " sectors at " << start << " on a device of " << GetSectorCount();
    return MemoryDev::ReadSectors(buffer, start, count);
  }
};

inline std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/corpus/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that no analyser takes for a file start: random, but every sector's first byte is
// 0x5A ("Z"), which begins no signature.
inline std::vector<uint8_t> FillerBytes(size_t sectors, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(sectors * SECTOR_SIZE);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  for (size_t s = 0; s < sectors; ++s) bytes[s * SECTOR_SIZE] = 0x5A;
  return bytes;
}

// Appends `bytes` and pads to the next sector boundary with filler.
inline void AppendAtSector(std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
  image.insert(image.end(), bytes.begin(), bytes.end());
  const size_t pad = (SECTOR_SIZE - image.size() % SECTOR_SIZE) % SECTOR_SIZE;
  const auto filler = FillerBytes(1, 99);
  image.insert(image.end(), filler.begin() + 1, filler.begin() + 1 + static_cast<std::ptrdiff_t>(pad));
}

struct CarvedRecord {
  int64_t startSector = 0;
  int64_t length = 0;
  int32_t typeId = 0;
  int32_t analyserTypeId = 0;
};

// The per-sector walk of the RAW search over the whole device: sectors starting with four
// zero bytes are skipped; the signature table is tried in order; the first analyser that
// claims a sector owns its record, which is measured at once when its length is unknown.
inline CarvedRecord* FindRecord(std::vector<CarvedRecord>& records, int64_t sector) {
  for (auto& r : records) {
    if (r.startSector == sector) return &r;
  }
  return nullptr;
}

inline std::vector<CarvedRecord> Carve(IStorageDev& device, const std::vector<int32_t>& typeIds,
                                       int64_t maxFileSize = DEFAULT_RAW_MAX_FILE_SIZE) {
  ScanOptions options;
  options.rawTypeIds = typeIds;
  options.rawMaxFileSize = maxFileSize;
  RawAnalyserRegistry registry;
  registry.RebuildFor(options);
  std::vector<SignatureEntry> table;
  registry.AddSignatures(table);
  std::vector<CarvedRecord> records;
  std::vector<uint8_t> sector(SECTOR_SIZE);
  CRawFileInfo info;
  for (int64_t s = 0; s < device.GetSectorCount(); ++s) {
    if (!device.ReadSectors(sector.data(), s, 1)) continue;
    if (sector[0] == 0 && sector[1] == 0 && sector[2] == 0 && sector[3] == 0) continue;
    for (const SignatureEntry& e : table) {
      if (e.offset < 0 || static_cast<size_t>(e.offset) + e.signature.size() > sector.size() ||
          std::memcmp(sector.data() + e.offset, e.signature.data(), e.signature.size()) != 0) {
        continue;
      }
      if (e.analyser->CheckHeader(sector.data(), info, nullptr) == 0) continue;
      info.startSector = s;
      info.analyser = e.analyser;
      info.analyserTypeId = e.analyser->GetTypeId();
      if (info.length == 0) e.analyser->MeasureLength(info, &device);
      records.push_back({info.startSector, info.length, info.typeId, info.analyserTypeId});
      info = CRawFileInfo{};
      break;
    }
  }
  return records;
}

// Every type number up to the highest any analyser family declares, in ascending order.
inline std::vector<int32_t> AllTypes() {
  int32_t limit = 0;
  for (const RawAnalyserFamily* family : RawAnalyserFamilies()) {
    for (const RawTypeDecl& type : family->types) limit = std::max(limit, type.typeId + 1);
  }
  std::vector<int32_t> types;
  for (int32_t t = 1; t < limit; ++t) types.push_back(t);
  return types;
}

}  // namespace velmora::test
