// gzip files: one or more members, each measured by inflating it to its trailer.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileGZAnalyser: own type 28.
class FileGZAnalyser : public IRawFileAnalyser {
 public:
  FileGZAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& GzipFamily();

}  // namespace velmora
