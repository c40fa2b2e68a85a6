// The probing algorithms of the lost-partition search: each proposes the sectors where a
// partition may begin under one alignment rule, in ascending order. The engine merges their
// proposals, so one sector proposed by several algorithms is probed once.
//
// The three geometry rules come from the days when partitions started on cylinder
// boundaries: 255 heads x 63 sectors (the common BIOS translation), 240 x 63 (some older
// BIOSes), and whatever geometry the disk reports. Every partitioning tool of the last
// fifteen years instead starts partitions on 1 MiB boundaries (sector 2048 and its
// multiples, also on disks with 4096-byte sectors, where 1 MiB is 256 of their sectors and
// still 2048 of ours), which no cylinder rule proposes.
#pragma once

#include <cstdint>

namespace velmora {

enum PartitionSearchAlgorithmKind : int32_t {
  PSA_255_HEADS = 0,
  PSA_240_HEADS = 1,
  PSA_REPORTED_GEOMETRY = 3,
  PSA_MIB_ALIGNED = 4,
};

class IPartitionSearchAlgorithm {
 public:
  virtual ~IPartitionSearchAlgorithm() = default;
  // How many sectors this algorithm proposes on the disk.
  virtual int64_t GetProbeCount() = 0;
  // Returns the current proposal and moves to the next.
  virtual int64_t AdvanceProbe() = 0;
  virtual int32_t GetAlgorithmKind() = 0;
  // The current proposal, without moving.
  virtual int64_t CurrentProbe() = 0;
};

// Every multiple of a fixed step, from 0. Proposals past the last sector are still given:
// the engine stops there.
class CStepPartitionSearch : public IPartitionSearchAlgorithm {
 public:
  // `step` must be positive.
  CStepPartitionSearch(int64_t step, int64_t deviceSectorCount, int32_t kind);
  int64_t GetProbeCount() override;
  int64_t AdvanceProbe() override;
  int32_t GetAlgorithmKind() override { return kind_; }
  int64_t CurrentProbe() override;
  int64_t Step() const { return step_; }

 private:
  int64_t step_;
  int64_t deviceSectorCount_;
  int32_t kind_;
  int64_t probeIndex_ = 0;
};

class CPartitionSearchAccordingTo255Head : public CStepPartitionSearch {
 public:
  explicit CPartitionSearchAccordingTo255Head(int64_t deviceSectorCount)
      : CStepPartitionSearch(255 * 63, deviceSectorCount, PSA_255_HEADS) {}
};

class CPartitionSearchAccordingTo240Head : public CStepPartitionSearch {
 public:
  explicit CPartitionSearchAccordingTo240Head(int64_t deviceSectorCount)
      : CStepPartitionSearch(240 * 63, deviceSectorCount, PSA_240_HEADS) {}
};

class CPartitionSearchCustomTracksAndSectors : public CStepPartitionSearch {
 public:
  // `heads` and `sectorsPerTrack` must both be positive.
  CPartitionSearchCustomTracksAndSectors(int64_t deviceSectorCount, int64_t heads, int64_t sectorsPerTrack)
      : CStepPartitionSearch(heads * sectorsPerTrack, deviceSectorCount, PSA_REPORTED_GEOMETRY),
        sectorsPerTrack_(sectorsPerTrack) {}
  int64_t SectorsPerTrack() const { return sectorsPerTrack_; }

 private:
  int64_t sectorsPerTrack_;
};

// 1 MiB = 2048 sectors of 512 bytes.
class CPartitionSearchMiBAligned : public CStepPartitionSearch {
 public:
  static constexpr int64_t kStep = 2048;
  explicit CPartitionSearchMiBAligned(int64_t deviceSectorCount)
      : CStepPartitionSearch(kStep, deviceSectorCount, PSA_MIB_ALIGNED) {}
};

}  // namespace velmora
