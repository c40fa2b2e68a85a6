// What one scan runs with: its settings, and the few counters that belong to the scan rather
// than to the process. The caller (the command line, the wizard, a test) makes one for each
// scan and hands it to the controllers it creates; the controllers pass it on to their tree
// builds and analysers. Two scans with two contexts run side by side in one process.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "scan/scan_options.h"

namespace velmora {

class ScanContext {
 public:
  ScanContext() = default;
  explicit ScanContext(ScanOptions options) : options_(std::move(options)) {}
  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;

  // The settings are fixed for the scan: a settings dialog edits the caller's copy, which the
  // next scan's context is made from.
  const ScanOptions& Options() const { return options_; }

  // The number of the next made-up FAT folder ("DIR<n>"): 0 for the first of the scan, one
  // more for each after it, on any thread.
  int32_t NextReconstructedDirNumber() { return reconstructedDirs_.fetch_add(1); }

 private:
  ScanOptions options_;
  std::atomic<int32_t> reconstructedDirs_{0};
};

}  // namespace velmora
