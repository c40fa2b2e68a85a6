// TIFF-based camera raw pictures (Canon CR2, DNG, Sony ARW and SR2, and the types of
// camera_raw_files.h): one analyser instance per raw type, its own type given at creation.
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

const RawAnalyserFamily& TiffRawFamily();

}  // namespace velmora
