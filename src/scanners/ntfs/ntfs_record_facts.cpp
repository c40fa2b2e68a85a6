#include "scanners/ntfs/ntfs_record_facts.h"

#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_name.h"

namespace velmora {
namespace {

// Each record holds a few attributes; a damaged one cannot make the walk long.
constexpr int kMaxNamesLooked = 4;

int32_t ClusterSectors(uint64_t allocated, const std::vector<DataRun>& runs) {
  uint64_t clusters = 0;
  for (const DataRun& run : runs) clusters += static_cast<uint64_t>(run.clusterCount);
  if (clusters == 0 || allocated == 0 || allocated % clusters != 0) return 0;
  const uint64_t bytes = allocated / clusters;
  if (bytes % 512 != 0) return 0;
  const uint64_t sectors = bytes / 512;
  if (sectors == 0 || sectors > 128 || (sectors & (sectors - 1)) != 0) return 0;
  return static_cast<int32_t>(sectors);
}

}  // namespace

std::optional<std::u16string> RecordFileName(ByteSpan record) {
  std::optional<std::u16string> first;
  for (int index = 0; index < kMaxNamesLooked; ++index) {
    const auto attribute = FindAttributeInRecord(record, NTFS_ATTR_FILE_NAME, index);
    if (!attribute) break;
    const auto value = attribute->IsNonResident() ? std::nullopt : attribute->FixedOffsetValue();
    const auto name = value ? ParseFileName(*value) : std::nullopt;
    if (!name || name->name.empty()) continue;
    if (name->nameSpace != NTFS_NAMESPACE_DOS) return name->name;
    if (!first) first = name->name;
  }
  return first;
}

std::optional<NtfsAttributeRuns> RecordAttributeRuns(ByteSpan record, uint32_t type) {
  for (int index = 0; index < kMaxNamesLooked; ++index) {
    const auto attribute = FindAttributeInRecord(record, type, index);
    if (!attribute) return std::nullopt;
    if (type == NTFS_ATTR_DATA && attribute->NameLength() != 0) continue;
    if (!attribute->IsNonResident() || attribute->StartingVcn().value_or(1) != 0) return std::nullopt;
    const auto pairs = attribute->MappingPairs();
    const auto allocated = ReadLE64(attribute->Bytes(), 40);
    if (!pairs || !allocated) return std::nullopt;
    NtfsAttributeRuns out;
    if (!DecodeMappingPairs(*pairs, out.runs) || out.runs.empty()) return std::nullopt;
    out.sectorsPerCluster = ClusterSectors(*allocated, out.runs);
    out.realSize = attribute->RealSize().value_or(0);
    return out;
  }
  return std::nullopt;
}

}  // namespace velmora
