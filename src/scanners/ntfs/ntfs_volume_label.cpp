/*
 * Finds the volume label by reading one fixed record of the MFT, checking by its file name that it
 * is the expected one, and copying out its volume name attribute.
 */
#include "scanners/ntfs/ntfs_volume_label.h"

#include <optional>

#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_name.h"
#include "scanners/ntfs/ntfs_record_io.h"

namespace velmora {
namespace {

constexpr int64_t kVolumeRecord = 3;

}  // namespace

bool ReadVolumeLabel(IStorageDev& device, int64_t mftSector, std::u16string& label, int32_t recordSize) {
  label.clear();
  if (recordSize < 512 || recordSize % 512 != 0 || mftSector < 0) return false;
  // Record 3 starts 6 sectors after the MFT with 1024-byte records, and 24 sectors after it with
  // 4096-byte ones.
  const auto image = ReadFileRecord(device, mftSector + kVolumeRecord * (recordSize / 512), recordSize);
  if (!image) return false;
  const auto nameAttribute = FindAttributeInRecord(image->bytes, NTFS_ATTR_FILE_NAME, 0);
  const auto nameValue = nameAttribute ? nameAttribute->FixedOffsetValue() : std::nullopt;
  const auto name = nameValue ? ParseFileName(*nameValue) : std::nullopt;
  if (!name || name->name != u"$Volume") return false;
  const auto volumeName = FindAttributeInRecord(image->bytes, NTFS_ATTR_VOLUME_NAME, 0);
  if (!volumeName || volumeName->IsNonResident()) return false;
  const auto value = volumeName->ResidentValue();
  if (!value) return false;
  // An odd last byte is ignored: a 5-byte value yields two characters.
  for (size_t i = 0; i + 1 < value->size(); i += 2)
    label.push_back(static_cast<char16_t>(ReadLE16(*value, i).value_or(0)));
  return true;
}

}  // namespace velmora
