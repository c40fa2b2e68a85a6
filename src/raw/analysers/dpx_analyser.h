// DPX pictures in either byte order: the header holds the file size.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_dpx: own type 83.
class FileAnalyser_dpx : public IRawFileAnalyser {
 public:
  FileAnalyser_dpx();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
};

const RawAnalyserFamily& DpxFamily();

}  // namespace velmora
