// A saved scan (session file): what the tree builds need after the whole-device pass, so that
// a scan of a card is not read again. docs/formats/session.md describes the file: a header
// with a format version, then sections, each with its own CRC-32; a file that is short, long,
// damaged or of another format version is refused whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "scan/search_statistics.h"
#include "scan/searched_partition_info.h"
#include "storage/devices/unreadable_map.h"

namespace velmora {

inline constexpr uint32_t SESSION_FORMAT_VERSION = 1;

// What tells one source from another: its size, the model and serial number its disk reports
// (empty where none is known, as for an image file) and a SHA-256 of sampled sectors.
struct SourceIdentity {
  int64_t sectors = 0;
  std::string model;
  std::string serial;
  std::array<uint8_t, 32> sampleHash{};

  bool operator==(const SourceIdentity&) const = default;
};

// How far the pass got.
struct SessionScanFacts {
  bool complete = false;     // the pass reached the last sector
  uint64_t sectorsRead = 0;  // sectors searched, from the first on
  SearchStatistics statistics;
  double scanSeconds = 0;
};

struct ScanSessionData {
  SourceIdentity source;
  ScanOptions options;
  SessionScanFacts facts;
  // Ranked and pre-selected, as the scan left them.
  SearchedPartitionList candidates;
  // The carved-file records, ascending by start sector (no analyser attached).
  std::vector<CRawFileInfo> carved;
  std::vector<SectorRange> unreadable;
  // Per controller, by search kind, the state its tree builds need.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> controllers;
};

std::vector<uint8_t> EncodeScanSession(const ScanSessionData& data);

struct ScanSessionDecode {
  std::unique_ptr<ScanSessionData> data;  // null when refused
  std::string error;                      // why, as a sentence fragment ("its CRC ... ")
};

// Reads a whole session file's bytes.
ScanSessionDecode DecodeScanSession(std::span<const uint8_t> bytes);

}  // namespace velmora
