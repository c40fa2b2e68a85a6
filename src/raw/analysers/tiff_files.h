// TIFF-based camera raw pictures (Canon CR2, DNG, Sony ARW and SR2): one analyser instance
// per raw type, its own type given at creation.
#pragma once

#include <cstdint>
#include <optional>

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class TiffFiles : public IRawFileAnalyser {
 public:
  explicit TiffFiles(int32_t ownType);
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

// Looks for `tag` in a little-endian TIFF held in `data`: IFD0, then the Exif IFD, then
// IFD1, each only as far as it lies inside `data`. Returns the tag's 32-bit value (for an
// ASCII tag such as Make, the offset of its text), or nullopt.
std::optional<uint32_t> FindTiffTag(ByteSpan data, uint16_t tag);

const RawAnalyserFamily& TiffRawFamily();

}  // namespace velmora
