// HTML pages in a single-byte encoding: they end at the closing HTML tag.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileHTMAnalyser: own type 30.
class FileHTMAnalyser : public IRawFileAnalyser {
 public:
  FileHTMAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& HtmlFamily();

}  // namespace velmora
