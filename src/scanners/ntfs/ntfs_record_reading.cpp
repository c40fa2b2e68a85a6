#include "scanners/ntfs/ntfs_record_reading.h"

#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_attribute_list.h"
#include "scanners/ntfs/ntfs_file_name.h"
#include "scanners/ntfs/ntfs_system_files.h"

namespace velmora {
namespace {

// The parent the file names give: the second name's when it is 5 or more, else the first's
// when it is above 4; -1 when neither names a folder outside the metafiles.
int64_t ParentFromNames(ByteSpan record) {
  int64_t parents[2] = {-1, -1};
  for (int index = 0; index < 2; ++index) {
    const auto attribute = FindAttributeInRecord(record, NTFS_ATTR_FILE_NAME, index);
    if (!attribute || attribute->IsNonResident()) continue;
    const auto value = attribute->FixedOffsetValue();
    if (!value) continue;
    if (const auto name = ParseFileName(*value)) parents[index] = static_cast<int64_t>(name->parentRecord);
  }
  if (parents[1] >= 5) return parents[1];
  if (parents[0] > 4) return parents[0];
  return -1;
}

}  // namespace

std::unique_ptr<NtfsRecordInfo> ReadRecordInfo(std::span<uint8_t> record, uint64_t sector,
                                               int64_t recordNumber, const NtfsRecordSource& source) {
  if (!PrepareFileRecord(record)) return nullptr;
  const NtfsRecordHeader header(record);
  if (header.IsExtension() || IsNtfsMetafileRecord(record)) return nullptr;
  auto info = std::make_unique<NtfsRecordInfo>();
  info->isDirectory = header.IsDirectory() ? 1 : 0;
  info->recordSector = sector;
  info->recordNumber = recordNumber;
  if (info->recordNumber < 0) {
    if (const auto own = header.RecordNumber()) info->recordNumber = *own;
  }
  info->parentRecord = ParentFromNames(record);
  NtfsFileRecordSet records(record, sector);
  std::vector<NtfsExtensionRecord> extensions;
  if (source.device != nullptr && source.layout.runs != nullptr) {
    extensions = LoadExtensionRecords(records, info->recordNumber, *source.device, source.layout);
  }
  int64_t parent = -1;
  info->properties =
      MakeProperties(records, sector, &parent, source.layout.sectorsPerCluster, source.clusterLimit);
  if (!info->properties) return nullptr;
  info->properties->SetExtensionRecords(std::move(extensions));
  if (info->parentRecord == -1) info->parentRecord = parent;
  return info;
}

}  // namespace velmora
