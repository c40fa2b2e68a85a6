#include "partsearch/lost_partition_search.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// A GPT keeps its backup header in the last sector and 32 sectors of entries before it, so
// the last partition of a GPT disk ends at the latest 34 sectors before the end.
constexpr int64_t kGptBackupSectors = 33;
// The window read at each proposal s: from s - 1 (an NTFS backup boot sector) to s + 12
// (exFAT's backup boot sector).
constexpr int64_t kWindowBefore = 1;
constexpr int64_t kWindowSectors = 14;

}  // namespace

CLostPartitionSearch::CLostPartitionSearch() : sectorBuffer_(static_cast<size_t>(SECTOR_SIZE)) {}

CLostPartitionSearch::~CLostPartitionSearch() { checkers_.clear(); }

void CLostPartitionSearch::SetDevice(IStorageDev* device) {
  device_ = device;
  deviceSectorCount_ = device ? device->GetSectorCount() : 0;
}

void CLostPartitionSearch::AddChecker(IPartitionFileSystemSearchController* checker) {
  if (checker) checkers_.push_back(checker);
}

void CLostPartitionSearch::CreateAlgorithms(int64_t heads, int64_t sectorsPerTrack) {
  AddAlgorithm(std::make_unique<CPartitionSearchAccordingTo255Head>(deviceSectorCount_));
  AddAlgorithm(std::make_unique<CPartitionSearchAccordingTo240Head>(deviceSectorCount_));
  // A device that reports no geometry (or half of one) gets no custom rule: a step of 0
  // would propose sector 0 forever.
  if (heads > 0 && sectorsPerTrack > 0 && heads <= 0xFFFF && sectorsPerTrack <= 0xFFFF) {
    AddAlgorithm(
        std::make_unique<CPartitionSearchCustomTracksAndSectors>(deviceSectorCount_, heads, sectorsPerTrack));
  }
  AddAlgorithm(std::make_unique<CPartitionSearchMiBAligned>(deviceSectorCount_));
}

void CLostPartitionSearch::AddAlgorithm(std::unique_ptr<IPartitionSearchAlgorithm> algorithm) {
  if (algorithm) algorithms_.push_back(std::move(algorithm));
}

int64_t CLostPartitionSearch::NextProposal(int64_t last) {
  IPartitionSearchAlgorithm* winner = nullptr;
  for (auto& algorithm : algorithms_) {
    while (algorithm->CurrentProbe() <= last) algorithm->AdvanceProbe();
    if (!winner || algorithm->CurrentProbe() < winner->CurrentProbe()) winner = algorithm.get();
  }
  return winner ? winner->AdvanceProbe() : std::numeric_limits<int64_t>::max();
}

void CLostPartitionSearch::Run(IPartitionSearchCallback* callback) {
  if (!device_ || !callback) return;
  callback_ = callback;
  done_ = false;
  std::thread worker;
  try {
    worker = std::thread([this] {
      Worker();
      done_ = true;
    });
  } catch (const std::system_error&) {
    return;
  }
  worker.join();
}

bool CLostPartitionSearch::Probe(int64_t s) {
  if (s < 0 || s >= deviceSectorCount_) return false;
  // An unreadable sector is skipped silently: a damaged area is no reason to stop.
  if (!window_->ReadSectors(sectorBuffer_.data(), s, 1)) return false;
  for (auto* checker : checkers_) {
    record_ = LostPartitionRecord{};
    if (checker->CheckBootSector(sectorBuffer_.data(), s, record_)) return true;
  }
  return false;
}

bool CLostPartitionSearch::ProbeBackupsForStart(int64_t s) {
  for (auto* checker : checkers_) {
    record_ = LostPartitionRecord{};
    if (checker->CheckBackupForStart(s, record_)) return true;
  }
  return false;
}

bool CLostPartitionSearch::ProbeBackupsBefore(int64_t s) {
  if (s <= 0 || s > deviceSectorCount_) return false;
  for (auto* checker : checkers_) {
    record_ = LostPartitionRecord{};
    if (checker->CheckBackupBeforeSector(s, record_)) return true;
  }
  return false;
}

void CLostPartitionSearch::Report(int64_t& skipTo) {
  const auto key = std::make_pair(record_.startSector, record_.fileSystemType);
  if (reported_.insert(key).second) {
    // The checkers read through the search's window; the volume's own device reads the disk.
    if (record_.partitionDevice) {
      record_.partitionDevice = std::make_unique<CPartitionDevice>(
          device_, record_.partitionDevice->GetStartSector(), record_.partitionDevice->GetSectorCount());
    }
    const int64_t count = std::max<int64_t>(record_.sectorCount, 1);
    const auto past = CheckedAdd(record_.startSector, count);
    const int64_t end = past ? *past - 1 : std::numeric_limits<int64_t>::max();
    skipTo = std::max(skipTo, end);
    callback_->OnPartitionFound(std::move(record_));
  }
  record_ = LostPartitionRecord{};
}

void CLostPartitionSearch::Worker() {
  window_ = std::make_unique<CProbeWindowDev>(device_);
  for (auto* checker : checkers_) checker->SetDevice(window_.get());
  int64_t trackStep = 0;
  for (auto& algorithm : algorithms_) {
    if (algorithm->GetAlgorithmKind() == PSA_REPORTED_GEOMETRY) {
      trackStep = static_cast<CPartitionSearchCustomTracksAndSectors*>(algorithm.get())->SectorsPerTrack();
    }
  }
  for (auto* checker : checkers_) checker->BeginSearch();
  int64_t total = 0;
  for (auto& algorithm : algorithms_) total += algorithm->GetProbeCount();
  callback_->SetProgressRange(0, total);
  callback_->SetProgressStep(1);

  int64_t last = -1;
  int64_t skipTo = -1;  // the last sector of the found volumes that the search has passed
  while (true) {
    if (callback_->IsCancelled()) break;  // the checkers' EndSearch is not called
    callback_->StepProgress();
    callback_->PumpMessages();
    const int64_t s = NextProposal(std::max(last, skipTo));
    last = s;
    if (s >= deviceSectorCount_) {
      for (const int64_t end : {deviceSectorCount_ - kGptBackupSectors, deviceSectorCount_}) {
        if (end - 1 > skipTo && ProbeBackupsBefore(end)) Report(skipTo);
      }
      for (auto* checker : checkers_) checker->EndSearch();
      break;
    }
    window_->Load(s - kWindowBefore, kWindowSectors);
    if (s - 1 > skipTo && ProbeBackupsBefore(s)) Report(skipTo);
    if (Probe(s) || ProbeBackupsForStart(s)) Report(skipTo);
    callback_->PumpMessages();
    if (trackStep > 0 && s + trackStep > skipTo && Probe(s + trackStep)) Report(skipTo);
  }
}

}  // namespace velmora
