// Matroska, WebM and other EBML files.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAnalyser_mkv: own type 77.
class FileAnalyser_mkv : public IRawFileAnalyser {
 public:
  FileAnalyser_mkv();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& MatroskaFamily();

}  // namespace velmora
