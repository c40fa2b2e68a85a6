// Compound documents (Word, Excel, PowerPoint, Visio and the rest): the length from the
// allocation table, the kind of document from the first directory entries, or, when they
// name none, from a Word, Excel or PowerPoint stream of the root later in the directory.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileOLEAnalyser: own type 43. MeasureLength sets the record's type to the kind of
// document (20, 66, 47, 34, 61, 63, 56, 64, 48, 52, 42, 2, or 38 when none is recognised).
class FileOLEAnalyser : public IRawFileAnalyser {
 public:
  FileOLEAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& CompoundFamily();

}  // namespace velmora
