/*
 * Holds one search's analysers: a rebuild empties the list, then adds analysers number by number
 * and gives each the scan options before it joins.
 */
#include "raw/raw_analyser_registry.h"

#include "raw/raw_analyser_factory.h"

namespace velmora {

void RawAnalyserRegistry::Clear() { analysers_.clear(); }

bool RawAnalyserRegistry::IsTypeCovered(int32_t typeId) const {
  for (const auto& analyser : analysers_) {
    if (AnalyserCoversType(analyser->GetTypeId(), typeId)) return true;
  }
  return false;
}

void RawAnalyserRegistry::CreateRawAnalyser(int32_t typeId) {
  if (IsTypeCovered(typeId)) return;
  for (auto& analyser : CreateAnalysersForType(typeId)) {
    analyser->UseScanOptions(options_);
    analysers_.push_back(std::move(analyser));
  }
}

void RawAnalyserRegistry::Rebuild(const std::vector<int32_t>& typeIds) {
  Clear();
  for (int32_t typeId : typeIds) CreateRawAnalyser(typeId);
}

void RawAnalyserRegistry::RebuildFor(const ScanOptions& options) {
  // Stored before the rebuild, because CreateRawAnalyser hands options_ to the analysers it makes.
  options_ = options;
  Rebuild(options.rawTypeIds);
}

void RawAnalyserRegistry::AddSignatures(std::vector<SignatureEntry>& table) const {
  for (const auto& analyser : analysers_) analyser->AddSignatures(table);
}

}  // namespace velmora
