/*
 * Turns a file node's state, first data run and path into values fit for a report. Offsets are
 * worked out in bytes from the start of the source, and each multiplication is preceded by a range
 * check, so a damaged run yields nullopt instead of an overflowed number.
 */
#include "app/report_fields.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/file_properties.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

const char* StateWord(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  // Tested before the state bits, so a carved file is "carved" whatever they hold. Without
  // properties the state counts as 0, which reads as "existing".
  if (node->GetFileSystemType() == FS_RAW) return "carved";
  const uint8_t state = p ? p->GetState() : 0;
  // A made-up folder carries the deleted bit as well; what it is matters more.
  if (state & FILE_STATE_RECONSTRUCTED) return "reconstructed";
  if (state & FILE_STATE_LOST) return "lost";
  if (state & FILE_STATE_DELETED) return "deleted";
  return "existing";
}

std::optional<int64_t> FirstExtentOffset(CFileNode* node) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  IDataRunList* list = p ? p->GetDataRunList() : nullptr;
  if (list == nullptr || list->GetRunCount() == 0) return std::nullopt;
  const DataRun& first = list->GetRuns().front();
  if (list->IsResident()) {
    // A resident list's one entry is the sector of the file record, not a cluster run.
    if (first.startCluster < 0 || first.startCluster > INT64_MAX / SECTOR_SIZE - 1) return std::nullopt;
    // The bound above stops one sector short of the limit, leaving room to add the offset inside
    // the record.
    return first.startCluster * SECTOR_SIZE + list->GetResidentOffset();
  }
  uint64_t volumeStart = 0;
  int32_t sectorsPerCluster = 0;
  if (first.IsSparse() || first.startCluster < 0 ||
      !node->GetVolumeLocation(&volumeStart, &sectorsPerCluster) || sectorsPerCluster <= 0 ||
      volumeStart > static_cast<uint64_t>(INT64_MAX / SECTOR_SIZE)) {
    return std::nullopt;
  }
  const auto volumeStartSector = static_cast<int64_t>(volumeStart);
  const int64_t maxSector = INT64_MAX / SECTOR_SIZE;
  // Dividing the remaining sectors avoids the overflow that multiplying first could cause.
  if (first.startCluster > (maxSector - volumeStartSector) / sectorsPerCluster) return std::nullopt;
  // With a volume at sector 2048, 8 sectors per cluster and start cluster 10, the data begins at
  // sector 2128.
  return (volumeStartSector + first.startCluster * sectorsPerCluster) * SECTOR_SIZE;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Normalising works on the text alone, so "/a/../b" becomes "/b" and links are not followed. On
  // an error the path comes back unchanged.
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace velmora
