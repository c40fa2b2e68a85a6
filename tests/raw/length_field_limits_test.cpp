// Every real file of the corpus with each of its first bytes' possible length fields set to
// the largest values a field can hold (all ones in 32 and 64 bits, and the largest signed
// 64-bit value in either byte order): measuring must end, read nothing past the device
// (BoundsCheckingDev) and never let an offset plus a length overflow. In the sanitizer build (UBSan, no
// recovery) an addition that overflows ends the test there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "raw/carve_harness.h"
#include "scan/scan_options.h"

namespace velmora::test {
namespace {

constexpr int64_t FILE_SECTOR = 2;
// The head of each file is enough: length fields sit in headers, and a shorter walk keeps
// the many measurements quick.
constexpr size_t HEAD_BYTES = 64 * 1024;

struct Pattern {
  const char* name;
  std::vector<uint8_t> bytes;
};

const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns = {
      {"ones64", std::vector<uint8_t>(8, 0xFF)},
      {"int64MaxLE", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"int64MaxBE", {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"ones32", std::vector<uint8_t>(4, 0xFF)},
  };
  return patterns;
}

// The offsets tried: every even one in the first 64 bytes (the fixed headers), every fourth
// up to 512, every sixteenth up to 4 KiB (the first boxes, chunks and tags).
std::vector<size_t> Offsets(size_t size) {
  std::vector<size_t> offsets;
  for (size_t at = 0; at < std::min<size_t>(size, 4096); at += at < 64 ? 2 : at < 512 ? 4 : 16) {
    offsets.push_back(at);
  }
  return offsets;
}

std::vector<std::string> CorpusNames() {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMORA_TEST_DATA_DIR) + "/corpus")) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The analyser that claims the device's sector FILE_SECTOR measures it, as the RAW search
// would, with a size limit of 1 MiB for the walks whose end cannot be seen; the length it
// gives (0 when no analyser claims the sector).
class SectorMeasure {
 public:
  SectorMeasure() {
    ScanOptions options;
    options.rawTypeIds = AllTypes();
    options.rawMaxFileSize = 1 << 20;
    registry_.RebuildFor(options);
    registry_.AddSignatures(table_);
  }
  int64_t Measure(IStorageDev& device) {
    std::vector<uint8_t> sector(SECTOR_SIZE);
    if (!device.ReadSectors(sector.data(), FILE_SECTOR, 1)) return 0;
    for (const SignatureEntry& e : table_) {
      if (e.offset < 0 || static_cast<size_t>(e.offset) + e.signature.size() > sector.size() ||
          std::memcmp(sector.data() + e.offset, e.signature.data(), e.signature.size()) != 0) {
        continue;
      }
      CRawFileInfo info;
      if (e.analyser->CheckHeader(sector.data(), info, nullptr) == 0) continue;
      info.startSector = FILE_SECTOR;
      info.analyser = e.analyser;
      if (info.length == 0) e.analyser->MeasureLength(info, &device);
      return info.length;
    }
    return 0;
  }

 private:
  RawAnalyserRegistry registry_;
  std::vector<SignatureEntry> table_;
};

class LengthFieldLimits : public testing::TestWithParam<std::string> {};

TEST_P(LengthFieldLimits, MeasuringNeverWrapsAround) {
  std::vector<uint8_t> file = ReadCorpusFile(GetParam());
  ASSERT_FALSE(file.empty());
  file.resize(std::min(file.size(), HEAD_BYTES));
  SectorMeasure measure;
  for (const Pattern& pattern : Patterns()) {
    for (const size_t at : Offsets(file.size())) {
      std::vector<uint8_t> damaged = file;
      const size_t count = std::min(pattern.bytes.size(), damaged.size() - at);
      std::memcpy(damaged.data() + at, pattern.bytes.data(), count);
      std::vector<uint8_t> image = FillerBytes(FILE_SECTOR, 5);
      AppendAtSector(image, damaged);
      AppendAtSector(image, FillerBytes(8, 6));
      BoundsCheckingDev device(image);
      const int64_t length = measure.Measure(device);
      // A length that wrapped around comes out negative (the RAW search cuts a large one at
      // the device's end later).
      ASSERT_GE(length, 0) << pattern.name << " at " << at;
    }
  }
}

// Damage that walks an offset up to the largest value exactly, so that the next step's
// addition would overflow: a few fields of a real file set together.
struct FieldValue {
  size_t offset;
  uint64_t value;  // written little-endian, 8 bytes
};

struct SteppedCase {
  const char* name;
  const char* file;
  std::vector<FieldValue> fields;
};

void PrintTo(const SteppedCase& c, std::ostream* os) { *os << c.name; }

class SteppedToTheLimit : public testing::TestWithParam<SteppedCase> {};

TEST_P(SteppedToTheLimit, MeasuringNeverWrapsAround) {
  std::vector<uint8_t> file = ReadCorpusFile(GetParam().file);
  ASSERT_FALSE(file.empty());
  file.resize(std::min(file.size(), HEAD_BYTES));
  for (const FieldValue& field : GetParam().fields) {
    ASSERT_LE(field.offset + 8, file.size());
    for (int i = 0; i < 8; ++i) file[field.offset + i] = static_cast<uint8_t>(field.value >> (8 * i));
  }
  std::vector<uint8_t> image = FillerBytes(FILE_SECTOR, 5);
  AppendAtSector(image, file);
  AppendAtSector(image, FillerBytes(8, 6));
  BoundsCheckingDev device(image);
  EXPECT_GE(SectorMeasure().Measure(device), 0);
}

constexpr uint64_t INT64_LIMIT = uint64_t{INT64_MAX};

// ASF: the header object's size (at 16) says the header runs to the largest offset, and the
// first object inside it (at 30, its size at 46) reaches that offset exactly.
INSTANTIATE_TEST_SUITE_P(
    Fields, SteppedToTheLimit,
    testing::Values(SteppedCase{"AsfHeaderObjects", "clip.wmv", {{16, INT64_LIMIT}, {46, INT64_LIMIT - 30}}},
                    SteppedCase{"WmaHeaderObjects", "tone.wma", {{16, INT64_LIMIT}, {46, INT64_LIMIT - 30}}}),
    [](const testing::TestParamInfo<SteppedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Corpus, LengthFieldLimits, testing::ValuesIn(CorpusNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velmora::test
