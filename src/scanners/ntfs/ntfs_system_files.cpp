/*
 * Decides whether a raw MFT record is one of the NTFS metafiles. IsNtfsMetafileRecord screens size
 * and header first, then looks for a known name among the record's file name attributes and for
 * the hidden and system flags in its standard information. The name table serves both this filter
 * and the exported lookups.
 */
#include "scanners/ntfs/ntfs_system_files.h"

#include <array>
#include <optional>

#include "filetree/file_flags.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_name.h"

namespace velmora {
namespace {

constexpr std::array<NtfsSystemFile, 16> kSystemFiles{{
    {0, u"$MFT"},
    {1, u"$MFTMirr"},
    {2, u"$LogFile"},
    {3, u"$Volume"},
    {4, u"$AttrDef"},
    {5, u"."},
    {6, u"$Bitmap"},
    {7, u"$Boot"},
    {8, u"$BadClus"},
    {9, u"$Secure"},
    {10, u"$UpCase"},
    {11, u"$Extend"},
    {32, u"$Quota"},
    {33, u"$ObjId"},
    {34, u"$Reparse"},
    {NTFS_NO_FIXED_RECORD, u"$UsnJrnl"},
}};

constexpr size_t kMinMetafileRecordSize = 1024;

// One record can carry several file name attributes, so each index is tried until the search finds
// no more. Non-resident or unparsable ones are skipped and don't end the search.
bool HasSystemFileName(ByteSpan record) {
  for (int index = 0;; ++index) {
    const auto attribute = FindAttributeInRecord(record, NTFS_ATTR_FILE_NAME, index);
    if (!attribute) return false;
    if (attribute->IsNonResident()) continue;
    const auto value = attribute->FixedOffsetValue();
    const auto name = value ? ParseFileName(*value) : std::nullopt;
    // The test is against -1, not for a negative number: "$UsnJrnl" yields -2 and is still a
    // match.
    if (name && NtfsSystemFileNumber(name->name) != -1) return true;
  }
}

bool IsHiddenSystem(ByteSpan record) {
  const auto attribute = FindAttributeInRecord(record, NTFS_ATTR_STANDARD_INFORMATION, 0);
  if (!attribute || attribute->IsNonResident()) return false;
  const auto value = attribute->FixedOffsetValue();
  const auto info = value ? ParseStandardInformation(*value) : std::nullopt;
  constexpr uint32_t kHiddenSystem = ATTR_HIDDEN | ATTR_SYSTEM;
  // Both bits must be set; a record that is merely hidden fails the comparison.
  return info && (info->attributes & kHiddenSystem) == kHiddenSystem;
}

}  // namespace

const NtfsSystemFile* NtfsSystemFiles(size_t* count) {
  if (count != nullptr) *count = kSystemFiles.size();
  return kSystemFiles.data();
}

int32_t NtfsSystemFileNumber(std::u16string_view name) {
  for (const auto& file : kSystemFiles) {
    if (file.name == name) return file.recordNumber;
  }
  return -1;
}

bool IsNtfsMetafileRecord(ByteSpan record) {
  if (record.size() < kMinMetafileRecordSize) return false;
  const NtfsRecordHeader header(record);
  if (!header.HasSignature() || header.IsExtension()) return false;
  // The name alone would also catch an ordinary file called "$Boot", so the attributes must agree.
  return HasSystemFileName(record) && IsHiddenSystem(record);
}

}  // namespace velmora
