// MPEG transport streams: broadcast and camera .ts files of 188-byte packets, and the
// 192-byte packets of Blu-ray and AVCHD camcorders (.m2ts, .mts), each a 4-byte arrival time
// stamp before the packet. A clip is the run of packets from its first, ending where the run
// breaks or where the next clip's tables begin again.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_TS = 101;
inline constexpr int32_t RAW_TYPE_M2TS = 102;

// FileTSAnalyser: own type 101, serves both packet sizes.
class FileTSAnalyser : public IRawFileAnalyser {
 public:
  FileTSAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& TransportStreamFamily();

}  // namespace velmora
