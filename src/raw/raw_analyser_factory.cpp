/*
 * Looks up type numbers in the families' declarations, either to make new analysers for a number
 * or to tell whether an own type already covers it.
 */
#include "raw/raw_analyser_factory.h"

#include <algorithm>

#include "raw/analysers/raw_type_registration.h"

namespace velmora {

namespace {

bool Contains(std::span<const int32_t> values, int32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::vector<std::unique_ptr<IRawFileAnalyser>> CreateAnalysersForType(int32_t typeId) {
  std::vector<std::unique_ptr<IRawFileAnalyser>> list;
  for (const RawAnalyserFamily* family : RawAnalyserFamilies()) {
    for (const RawAnalyserDecl& analyser : family->analysers) {
      if (Contains(analyser.servedTypes, typeId)) list.push_back(analyser.make(typeId));
    }
  }
  return list;
}

bool AnalyserCoversType(int32_t ownType, int32_t typeId) {
  // Tested first, because the final comparison would otherwise accept -1 for a type number of -1.
  if (ownType == -1) return false;
  for (const RawAnalyserFamily* family : RawAnalyserFamilies()) {
    for (const RawAnalyserDecl& analyser : family->analysers) {
      // A matching declaration without covered types does not end the search.
      if (analyser.ownType == ownType && !analyser.coveredTypes.empty())
        return Contains(analyser.coveredTypes, typeId);
    }
  }
  return ownType == typeId;
}

}  // namespace velmora
