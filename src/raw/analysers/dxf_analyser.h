// AutoCAD DXF drawings in text form: they end at the EOF group.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileDXFAnalyser: own type 22.
class FileDXFAnalyser : public IRawFileAnalyser {
 public:
  FileDXFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& DxfFamily();

}  // namespace velmora
