// Sun/NeXT .snd audio: header size plus data size, both big-endian.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// FileAUAnalyser: keeps the base's own type -1.
class FileAUAnalyser : public IRawFileAnalyser {
 public:
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& AuFamily();

}  // namespace velmora
