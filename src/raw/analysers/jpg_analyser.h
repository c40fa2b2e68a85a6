// JPEG pictures (JFIF, Exif and plain): a marker walk to the baseline scan, then the first end-of-image
// marker.
#pragma once

#include <cstdint>

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

struct JpegImageEnd {
  int64_t end = 0;
  // Where the entropy-coded data first holds, before that end, a marker that may not stand
  // there (only FF 00, restart markers and fill bytes may): the sign of a picture in pieces.
  // -1 when there is none.
  int64_t foreignMarkerAt = -1;
};

// The end of the picture: the first FF D9 from the scan marker at `scanPos` on, at most
// `limit` bytes further. Where the device ends first, the file is cut after its last
// readable byte. `dataPos` is where the scan's entropy-coded data begins.
JpegImageEnd FindJpegImageEnd(ByteWindowReader& reader, int64_t scanPos, int64_t dataPos, uint32_t limit);

// FileJPGAnalyser: own type 32.
class FileJPGAnalyser : public IRawFileAnalyser {
 public:
  FileJPGAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& JpegFamily();

}  // namespace velmora
