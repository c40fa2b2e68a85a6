// xz files: one stream, measured by decoding it with liblzma.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileXZAnalyser: own type 88.
class FileXZAnalyser : public IRawFileAnalyser {
 public:
  FileXZAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& XzFamily();

}  // namespace velmora
