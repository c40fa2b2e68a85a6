// QuickTime movies.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileMOVAnalyser: own type 39.
class FileMOVAnalyser : public IRawFileAnalyser {
 public:
  FileMOVAnalyser();
  // The signatures match at byte 4, because an atom's size comes before its type.
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  // Returns 1 wherever the atom walk stops; the piece search may then replace info.length and set
  // info.pieces.
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& QuickTimeFamily();

}  // namespace velmora
