// ZIP archives: a walk over local headers, the central directory and the end record.
#pragma once

#include "raw/analysers/raw_file_analyser.h"
#include "raw/analysers/raw_type_registration.h"

namespace velmora {

// ZIP-based documents, named by their "mimetype" member (EPUB, OpenDocument) or their parts
// (Office Open XML).
inline constexpr int32_t RAW_TYPE_EPUB = 94;
inline constexpr int32_t RAW_TYPE_ODT = 95;
inline constexpr int32_t RAW_TYPE_ODS = 96;
inline constexpr int32_t RAW_TYPE_ODP = 97;
inline constexpr int32_t RAW_TYPE_DOCX = 98;
inline constexpr int32_t RAW_TYPE_XLSX = 99;
inline constexpr int32_t RAW_TYPE_PPTX = 100;
inline constexpr int32_t RAW_TYPE_JAR = 116;
inline constexpr int32_t RAW_TYPE_APK = 117;

// FileZIPAnalyser: own type 67.
class FileZIPAnalyser : public IRawFileAnalyser {
 public:
  FileZIPAnalyser();
  void AddSignatures(std::vector<SignatureEntry>& table) override;
  int32_t CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController* controller) override;
  int32_t MeasureLength(CRawFileInfo& info, IStorageDev* device) override;
};

const RawAnalyserFamily& ZipFamily();

}  // namespace velmora
