// PDF documents and Illustrator files: the last "%%EOF" that no incremental update follows.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FilePDFAnalyser: own type 45. MeasureLength sets type 4 when the file carries PostScript
// ("%!PS-Adobe"), as Illustrator files do.
class FilePDFAnalyser : public IRawFileAnalyser {
 public:
  FilePDFAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& PdfFamily();

}  // namespace velmora
