// A scripted analyser for the controller's tests: it adds chosen signature entries, claims or
// refuses, writes chosen values into the record and notes every sector it is offered (each
// test sector carries its own number in bytes 8 to 15).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"
#include "raw/raw_search_controller.h"
#include "scan/scan_context.h"

namespace velmora::test {

inline constexpr int SECTOR_NUMBER_OFFSET = 8;

inline int64_t SectorNumberOf(const uint8_t* sector) {
  int64_t number = 0;
  std::memcpy(&number, sector + SECTOR_NUMBER_OFFSET, sizeof number);
  return number;
}

inline void StampSectorNumber(uint8_t* sector, int64_t number) {
  std::memcpy(sector + SECTOR_NUMBER_OFFSET, &number, sizeof number);
}

class StubAnalyser : public IRawFileAnalyser {
 public:
  enum class Measure { Keep, SetLength, Throw };

  StubAnalyser(int32_t ownType, std::vector<std::pair<std::string, int32_t>> signatures)
      : signatures_(std::move(signatures)) {
    typeId = ownType;
  }

  void AddSignatures(std::vector<SignatureEntry>& table) override {
    for (const auto& [bytes, offset] : signatures_) table.push_back({bytes, this, offset});
  }
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) override {
    offered.push_back(SectorNumberOf(sector));
    seenLengthBefore.push_back(info.length);
    if (lengthOnCheck != 0) info.length = lengthOnCheck;
    if (!claims) return 0;
    info.typeId = claimedType;
    return 1;
  }
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev*) override {
    ++measureCalls;
    if (measure == Measure::Throw) {
      info.length = 77;  // a half-done measurement must not survive the exception
      throw std::runtime_error("cannot measure");
    }
    if (measure == Measure::SetLength) info.length = measuredLength;
    return 1;
  }

  bool claims = true;
  int32_t claimedType = 32;
  int64_t lengthOnCheck = 0;
  Measure measure = Measure::Keep;
  int64_t measuredLength = 0;

  std::vector<int64_t> offered;
  std::vector<int64_t> seenLengthBefore;
  int measureCalls = 0;

 private:
  std::vector<std::pair<std::string, int32_t>> signatures_;
};

// The scan context of a stubbed controller, made before the controller that keeps it.
struct StubbedScanContext {
  ScanContext context;
};

// The controller with a chosen set of analysers in place of the registry.
class StubbedController : private StubbedScanContext, public CRAWSearchController {
 public:
  explicit StubbedController(std::vector<IRawFileAnalyser*> analysers)
      : CRAWSearchController(context), analysers_(std::move(analysers)) {}

 protected:
  void LoadSignatureTable(std::vector<SignatureEntry>& table) override {
    for (auto* analyser : analysers_) analyser->AddSignatures(table);
  }

 private:
  std::vector<IRawFileAnalyser*> analysers_;
};

}  // namespace velmora::test
