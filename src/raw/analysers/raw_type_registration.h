// How an analyser family declares the carved types it serves. Each family's own file holds
// one `RawAnalyserFamily`: its types (number, catalogue group and place, display name, which
// is also the RAW folder's name, extension, string-table number) and its analysers (which
// type numbers make each, and which numbers an instance already in the registry covers).
// The factory, the catalogue, the command line's type lists and the settings tree all read
// these declarations through RawAnalyserFamilies(); adding a format is one analyser file,
// one family and its entry in that list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "raw/analysers/raw_file_analyser.h"

namespace velmora {

// The six groups of the settings page, in catalogue order; `Unlisted` marks numbers an
// analyser reports that the catalogue never offers (their finds are recorded, not listed).
enum class RawCategory : uint8_t { Multimedia, Graphics, Documents, Archives, Email, Databases, Unlisted };

struct RawTypeDecl {
  int32_t typeId;
  RawCategory category;
  int32_t position;                 // place inside its group; unique within the group
  std::u16string_view displayName;  // also the name of the type's RAW folder
  std::u16string_view extension;    // upper case, no dot; empty for unlisted numbers
  int32_t textId = 0;               // string-table number of the display name; 0 for a fixed text
};

using RawAnalyserMaker = std::unique_ptr<IRawFileAnalyser> (*)(int32_t typeId);

template <typename Analyser>
std::unique_ptr<IRawFileAnalyser> MakeRawAnalyser(int32_t /*typeId*/) {
  return std::make_unique<Analyser>();
}

// Analysers made once per chosen type number (their own type is that number).
template <typename Analyser>
std::unique_ptr<IRawFileAnalyser> MakeRawAnalyserForType(int32_t typeId) {
  return std::make_unique<Analyser>(typeId);
}

struct RawAnalyserDecl {
  RawAnalyserMaker make;
  int32_t ownType;                        // what GetTypeId of an instance returns
  std::span<const int32_t> servedTypes;   // choosing any of these makes the analyser
  std::span<const int32_t> coveredTypes;  // what an instance covers; empty: its own type only
};

struct RawAnalyserFamily {
  std::string_view name;
  std::span<const RawTypeDecl> types;
  std::span<const RawAnalyserDecl> analysers;
};

// Every family, in the order their analysers join the registry for one type number.
std::span<const RawAnalyserFamily* const> RawAnalyserFamilies();

}  // namespace velmora
