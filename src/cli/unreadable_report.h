// What the command line says about a source that could not be read whole: the unreadable
// sectors (a summary line and the JSON "unreadable" object) and one line on standard error
// per damaged file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "storage/devices/unreadable_map.h"

namespace velmora {
class CFileNode;
}

namespace velmora::cli {

// {"sectors": N, "ranges": [[start, count], ...]}, in sectors of the source.
nlohmann::ordered_json UnreadableJson(const CUnreadableMap* map);

// "Unreadable: N sectors (SIZE) in K ranges; those bytes are zeros." or nothing when all
// of the source was read.
void PrintUnreadableSummary(const CUnreadableMap* map, std::FILE* out);

// "velmora: damaged: PATH: some of its sectors could not be read (zeros there)" for every
// damaged file below `root`, names escaped for the terminal.
void ReportDamagedFiles(CFileNode* root, std::FILE* out);

}  // namespace velmora::cli
