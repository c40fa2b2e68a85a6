// One candidate partition found by the whole-device scan. The NTFS and FAT controllers
// derive their own records from it and add their own fields.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

// GetInfoKind values.
inline constexpr int32_t PARTITION_INFO_NTFS = 0;
inline constexpr int32_t PARTITION_INFO_FAT = 1;
inline constexpr int32_t PARTITION_INFO_BASE = 3;

class CSearchedPartitionInfo {
 public:
  virtual ~CSearchedPartitionInfo() = default;
  virtual int32_t GetInfoKind() const;

  int32_t fileSystemType = 7;  // FileSystemType; unknown until the controller knows
  uint8_t sectorsPerCluster = 0;
  // Where the controller counts clusters from: NTFS the volume's first sector, FAT its
  // first data sector.
  uint64_t foundStartSector = 0;
  uint64_t startSector = 0;          // the partition's first sector, for selection and display
  uint64_t signatureMatchCount = 0;  // entries whose data starts with a carved file of their type
  uint64_t recordMatchCount = 0;     // metadata found in the scan that agrees with the candidate
  uint64_t sectorCount = 0;
  uint64_t bonusPoints = 1;  // evidence points the controller adds when the scan ends
  double score = 0.0;        // rank in [0, 1], set by NormalizeScores
  uint32_t selected = 0;     // 1 when SelectPartitions picked it
};

// Candidates handed out by the controllers; the list owns them.
using SearchedPartitionList = std::vector<std::unique_ptr<CSearchedPartitionInfo>>;

}  // namespace velmora
