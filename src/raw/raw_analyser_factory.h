// Which analysers serve a chosen RAW type number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

// Which analysers serve a type and which types an analyser covers come from the families'
// declarations (raw_type_registration.h).

// The analysers that serve `typeId`, in the order they join the registry: one for most
// numbers, two for 20 (compound documents, then stand-alone Word files) and 30 (HTML, then
// UTF-16 HTML), none for an unknown number.
std::vector<std::unique_ptr<IRawFileAnalyser>> CreateAnalysersForType(int32_t typeId);

// Whether an analyser whose own type is `ownType` serves `typeId`: an analyser declared with
// covered types (the compound-document analyser 43 every compound kind, PDF 45 also
// Illustrator 4, Ogg 74 and Matroska 77 their sibling types) serves those; any other
// analyser only its own type, and an analyser of own type -1 none.
bool AnalyserCoversType(int32_t ownType, int32_t typeId);

}  // namespace velmora
