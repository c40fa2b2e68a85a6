// HTML pages in UTF-16 little-endian with a byte-order mark: measured to the closing tag.
#pragma once

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

// FileUnicodeHTMAnalyser: own type 30.
class FileUnicodeHTMAnalyser : public IRawFileAnalyser {
 public:
  FileUnicodeHTMAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

}  // namespace velmora
