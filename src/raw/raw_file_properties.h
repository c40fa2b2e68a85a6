// The properties of a carved file or of a folder of the "Raw Files" branch. Carved files
// have no times, so GetValidFields leaves the three time bits out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filetree/file_properties.h"
#include "raw/raw_data_run_list.h"

namespace velmora {

struct CRawFileInfo;

class CRAWFileProperties : public IFileProperties {
 public:
  CRAWFileProperties() = default;
  ~CRAWFileProperties() override;

  // Characters of the name, the terminating zero included.
  int32_t GetNameLength() override { return nameLength; }
  const char16_t* GetName() override { return name.c_str(); }
  int64_t GetSize() override { return size; }
  uint16_t GetAttributes() override { return attributes; }
  FileTime* GetCreationTime(FileTime* out) override { return ZeroTime(out); }
  FileTime* GetModificationTime(FileTime* out) override { return ZeroTime(out); }
  FileTime* GetAccessTime(FileTime* out) override { return ZeroTime(out); }
  uint8_t GetState() override { return state; }
  uint8_t GetCheckState() override { return checkState; }
  void SetCheckState(uint8_t value) override { checkState = value; }
  IDataRunList* GetDataRunList() override { return dataRuns.get(); }
  uint32_t GetValidFields() override { return PROP_ALL_RAW; }
  uint8_t GetMark() override { return mark; }
  // Stores the mark and returns 1.
  int32_t SetMark(uint8_t value) override;

  // Copies the text. Names longer than 254 characters are cut so that the length with its
  // terminator still fits the 8-bit count.
  void SetName(std::u16string_view text);
  void SetAttributes(uint16_t value) { attributes = value; }
  void SetState(uint8_t value) { state = value; }
  // size = the record's length; one run from its start sector over the length rounded up
  // to whole sectors, or one run per piece for a file in pieces. A negative length counts
  // as 0.
  void SetFromRecord(const CRawFileInfo& record);
  // The folders' list: one sparse run of no sectors.
  void SetFolderRun();

 private:
  static FileTime* ZeroTime(FileTime* out);

  uint8_t nameLength = 1;
  std::u16string name;
  int64_t size = 0;
  uint16_t attributes = 0;
  uint8_t checkState = CHECK_NONE;
  uint8_t mark = 0;
  uint8_t state = 0;
  std::unique_ptr<CRAWDataRunList> dataRuns;
};

// Sectors needed for `bytes` bytes, without overflow for any non-negative length.
int64_t SectorsForBytes(int64_t bytes);

}  // namespace velmora
