#include "scanners/ntfs/ntfs_record_reading.h"

#include <algorithm>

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
  NtfsRecordList infos;
  if (ReadRecordInfos(record, sector, recordNumber, source, infos) == 0) return nullptr;
  return std::move(infos.front());
}

size_t ReadRecordInfos(std::span<uint8_t> record, uint64_t sector, int64_t recordNumber,
                       const NtfsRecordSource& source, NtfsRecordList& out) {
  if (!PrepareFileRecord(record)) return 0;
  const NtfsRecordHeader header(record);
  if (header.IsExtension() || IsNtfsMetafileRecord(record)) return 0;
  NtfsRecordInfo base;
  base.isDirectory = header.IsDirectory() ? 1 : 0;
  base.recordSector = sector;
  base.recordNumber = recordNumber;
  if (base.recordNumber < 0) {
    if (const auto own = header.RecordNumber()) base.recordNumber = *own;
  }
  NtfsFileRecordSet records(record, sector);
  std::vector<NtfsExtensionRecord> extensions;
  if (source.device != nullptr && source.layout.runs != nullptr) {
    extensions = LoadExtensionRecords(records, base.recordNumber, *source.device, source.layout);
  }
  // A folder has one name in one parent (NTFS allows no hard links to folders); a damaged
  // folder record with several would place its children twice.
  const size_t links = base.isDirectory ? 1 : std::max<size_t>(1, FileLinkNames(records).size());
  size_t made = 0;
  for (size_t link = 0; link < links; ++link) {
    int64_t parent = -1;
    auto properties =
        MakeProperties(records, sector, &parent, source.layout.sectorsPerCluster, source.clusterLimit, link);
    if (!properties) continue;
    properties->SetExtensionRecords(extensions);
    auto info = std::make_unique<NtfsRecordInfo>();
    info->isDirectory = base.isDirectory;
    info->recordSector = base.recordSector;
    info->recordNumber = base.recordNumber;
    // Each link lies in the folder its own name gives.
    info->parentRecord = links > 1 ? (parent > 4 ? parent : -1) : ParentFromNames(record);
    if (info->parentRecord == -1) info->parentRecord = parent;
    info->properties = std::move(properties);
    out.push_back(std::move(info));
    ++made;
  }
  return made;
}

}  // namespace velmora
