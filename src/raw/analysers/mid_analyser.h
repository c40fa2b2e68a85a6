// Standard MIDI files: the MThd chunk, then MTrk chunks back to back.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileMIDAnalyser: own type 35.
class FileMIDAnalyser : public IRawFileAnalyser {
 public:
  FileMIDAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& MidiFamily();

}  // namespace velmora
