// The analysers of one RAW search, made from the chosen type numbers and owned here until
// the next search rebuilds the list. Each RAW controller owns one, so every scan has its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

class RawAnalyserRegistry {
 public:
  // Deletes every analyser.
  void Clear();
  // Whether an analyser already in the list serves `typeId` by its own type number.
  bool IsTypeCovered(int32_t typeId) const;
  // Appends the analysers that serve `typeId` unless it is covered; unknown numbers add
  // nothing.
  void CreateRawAnalyser(int32_t typeId);
  // Clear, then CreateRawAnalyser for each number in order: the selection's order fixes the
  // registry's and so the signature table's.
  void Rebuild(const std::vector<int32_t>& typeIds);
  // Rebuild from the options' type selection, with analysers that measure by the options'
  // carving settings.
  void RebuildFor(const ScanOptions& options);
  // Appends every analyser's signature entries, in registry order.
  void AddSignatures(std::vector<SignatureEntry>& table) const;

  size_t Size() const { return analysers_.size(); }
  bool Empty() const { return analysers_.empty(); }
  IRawFileAnalyser* At(size_t index) const { return analysers_[index].get(); }

 private:
  std::vector<std::unique_ptr<IRawFileAnalyser>> analysers_;
  ScanOptions options_;  // what new analysers measure by
};

}  // namespace velmora
