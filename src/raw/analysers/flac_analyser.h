// FLAC audio: the metadata blocks, then a walk over the audio frames, each closed by its CRC-16.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileFLACAnalyser: own type 85.
class FileFLACAnalyser : public IRawFileAnalyser {
 public:
  FileFLACAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& FlacFamily();

}  // namespace velmora
