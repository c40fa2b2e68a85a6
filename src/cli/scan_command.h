// `velmora scan SOURCE`: the whole-device scan and tree build, printed as a tree or as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/scan_and_build_flow.h"
#include "cli/options.h"

namespace velmora::cli {

int RunScan(const ScanCommandOptions& options, const CommonOptions& common);

// "2 volumes were found without a partition table and rebuilt." and the like, for the volumes
// the flow rebuilt that the partition table does not list.
void PrintRebuiltVolumes(const ScanAndBuildResult& result);

// "Scanned 384.0 MB in 2s (190.0 MB/s)." or, for a scan that was stopped, how much of the
// device it read.
void PrintScanSummary(const ScanAndBuildResult& result, int64_t deviceSectors);

// The scan's part of the JSON documents: source, sectors, sectorsRead, complete, seconds,
// statistics and candidates.
nlohmann::ordered_json ScanJson(const std::string& source, const ScanAndBuildResult& result,
                                int64_t deviceSectors);

}  // namespace velmora::cli
