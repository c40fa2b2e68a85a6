// The quick lost-partition search: reads only the sectors where a partition can begin under
// the alignment rules of its algorithms, asks its checkers whether a volume starts there,
// and reports each volume found. It runs on a worker thread of its own.
//
// Proposals from all algorithms are merged into one ascending sequence of distinct sectors.
// At each proposal s the search probes, in this order:
//   - the sector before s, for the NTFS backup boot sector of a volume that ends there;
//   - s itself, with every checker in the order they were added;
//   - when nothing started at s: the backup boot sectors that a volume at s would keep
//     (FAT32 at s + 6, exFAT at s + 12);
//   - with a reported geometry, the sector one track past s.
// The end of the disk and the end of the area a GPT leaves usable are probed for NTFS
// backups too. A volume found is skipped past: no proposal inside it is probed, and a
// volume is reported once even when both its boot sectors lie on probed sectors.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "partsearch/partition_file_system_search_controller.h"
#include "partsearch/partition_search_algorithms.h"
#include "partsearch/partition_search_callback.h"
#include "partsearch/probe_window_dev.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class CLostPartitionSearch {
 public:
  CLostPartitionSearch();
  ~CLostPartitionSearch();
  CLostPartitionSearch(const CLostPartitionSearch&) = delete;
  CLostPartitionSearch& operator=(const CLostPartitionSearch&) = delete;

  // `device` (a whole disk) is not owned.
  void SetDevice(IStorageDev* device);
  // Not owned; asked in the order added.
  void AddChecker(IPartitionFileSystemSearchController* checker);
  // The 255-head and 240-head rules, the reported geometry when both values are positive,
  // and 1 MiB alignment.
  void CreateAlgorithms(int64_t heads, int64_t sectorsPerTrack);
  void AddAlgorithm(std::unique_ptr<IPartitionSearchAlgorithm> algorithm);

  // Runs the search on a worker thread and returns when it has ended (also when it was
  // cancelled). Returns at once when no device was set or the thread cannot be started.
  void Run(IPartitionSearchCallback* callback);

  // The next proposal after `last` (-1 before the first), merging every algorithm. Public
  // for tests; the search itself calls it.
  int64_t NextProposal(int64_t last);

  bool IsDone() const { return done_.load(); }

 private:
  void Worker();
  // Asks the checkers about sector s; true (and record_ filled) when one recognises it.
  bool Probe(int64_t s);
  bool ProbeBackupsForStart(int64_t s);
  bool ProbeBackupsBefore(int64_t s);
  // Reports record_ unless that volume was reported already; moves `skipTo` past it.
  void Report(int64_t& skipTo);

  IStorageDev* device_ = nullptr;
  int64_t deviceSectorCount_ = 0;
  // What the checkers read through during the search.
  std::unique_ptr<CProbeWindowDev> window_;
  std::vector<IPartitionFileSystemSearchController*> checkers_;
  std::vector<std::unique_ptr<IPartitionSearchAlgorithm>> algorithms_;
  LostPartitionRecord record_;
  std::vector<uint8_t> sectorBuffer_;
  std::atomic<bool> done_{false};
  IPartitionSearchCallback* callback_ = nullptr;
  std::set<std::pair<int64_t, int32_t>> reported_;  // (start, file system)
};

}  // namespace velmora
