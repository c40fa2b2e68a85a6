// Lists the partitions of a disk: a GPT, an MBR with its chain of extended boot records, and a
// file system that starts at sector 0 of a disk without a partition table (cards are often
// formatted that way). Each partition is probed for its file system through the probe steps
// the analyser was given, in order; the first step that recognises the volume wins.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_probe.h"
#include "storage/tables/file_system_type.h"
#include "storage/tables/partition_record.h"

namespace velmora {

class CPartitionTableAnalyze {
 public:
  // Only the BitLocker step: the file systems the scanners read come from the steps that the
  // scanners make (MakeFileSystemProbeSteps).
  CPartitionTableAnalyze();
  explicit CPartitionTableAnalyze(std::vector<FileSystemProbeStep> steps);
  virtual ~CPartitionTableAnalyze();

  // Appends the partitions of `disk` to `records` and returns the list's size afterwards.
  // A disk of a dynamic-disk group (any MBR type byte 0x42) gives 0 and no records.
  int AnalyzeDisk(IStorageDev* disk, PartitionRecordList& records);

  // Whether a known file system has its boot sector at `start` of `device`.
  bool ProbeFileSystem(FileSystemProbe& probe, IStorageDev* device, int64_t start);

  static const char* GetFileSystemName(int32_t type) { return velmora::GetFileSystemName(type); }
  static FileSystemType MBRTypeToFileSystem(uint8_t typeByte) {
    return velmora::MBRTypeToFileSystem(typeByte);
  }

  // More extended boot records than this in one chain are taken for a damaged table.
  static constexpr int MAX_EBR_CHAIN = 1024;

 private:
  void ProbeWholeDisk(IStorageDev& disk, PartitionRecordList& records);
  void ReadMBRPartitions(IStorageDev& disk, PartitionRecordList& records);
  void ReadEBRChain(IStorageDev& disk, int64_t extendedBase, int64_t firstEbr, PartitionRecordList& records);
  void ReadGPTPartitions(IStorageDev& disk, PartitionRecordList& records);
  void AddPartition(IStorageDev& disk, int64_t start, int64_t count, PartitionRecordList& records);

  std::vector<FileSystemProbeStep> steps_;
};

}  // namespace velmora
