// The fragmented camera cards (tools/make_fragmented_cards.sh) for the piece searches: the
// first megabytes of a card in memory, and each deleted shot's true pieces from the golden
// file's cluster runs.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scan/raw_file_info.h"
#include "support/memory_dev.h"

namespace velmora::test {

struct CardPhoto {
  std::string card;  // "fat32" or "exfat"
  std::string name;
  int64_t size = 0;
  std::vector<std::pair<int64_t, int64_t>> clusterRuns;  // first, last
};

inline void PrintTo(const CardPhoto& p, std::ostream* os) { *os << p.card << ":" << p.name; }

// The card's shots whose names end with `suffix` (".JPG", ".WAV", "" for all).
inline std::vector<CardPhoto> ReadShots(const std::string& card, const std::string& suffix) {
  std::vector<CardPhoto> photos;
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/fragmented/fragmented_" + card + ".golden.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string path, size, sha, pieces, runs;
    if (!std::getline(fields, path, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, sha, '\t') || !std::getline(fields, pieces, '\t') ||
        !std::getline(fields, runs, '\t') || !path.ends_with(suffix)) {
      continue;
    }
    CardPhoto photo{card, path.substr(path.rfind('/') + 1), std::stoll(size), {}};
    std::istringstream runList(runs);
    for (std::string run; runList >> run;) {
      const size_t dash = run.find('-');
      photo.clusterRuns.emplace_back(std::stoll(run.substr(0, dash)), std::stoll(run.substr(dash + 1)));
    }
    photos.push_back(photo);
  }
  return photos;
}

// The shots of both cards whose names end with one of `suffixes`.
inline std::vector<CardPhoto> ShotsOfBothCards(std::initializer_list<std::string> suffixes) {
  std::vector<CardPhoto> shots;
  for (const std::string card : {"fat32", "exfat"}) {
    for (const std::string& suffix : suffixes) {
      for (const CardPhoto& p : ReadShots(card, suffix)) shots.push_back(p);
    }
  }
  return shots;
}

// A test name for a shot: card and file name, letters and digits only.
inline std::string ShotTestName(const CardPhoto& shot) {
  std::string name = shot.card + "_" + shot.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

inline constexpr size_t CARD_PREFIX_BYTES = size_t{4} << 20;

// The first CARD_PREFIX_BYTES of a card in memory, with where its clusters lie.
struct Card {
  std::vector<uint8_t> bytes;
  int64_t clusterTwoSector = 0;  // the sector of the first data cluster (number 2)
  int64_t clusterSectors = 1;
  std::string error;
};

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

inline const Card& LoadCard(const std::string& card) {
  static std::map<std::string, Card> cache;
  auto [it, fresh] = cache.try_emplace(card);
  if (!fresh) return it->second;
  Card& c = it->second;
  // The shots lie in the first megabytes of the card; reading only those keeps each row
  // (ctest runs every row in a process of its own) from unpacking the whole card.
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/fragmented/fragmented_" + card + ".img.gz";
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) {
    c.error = "cannot open " + path;
    return c;
  }
  c.bytes.resize(CARD_PREFIX_BYTES);
  const int got = gzread(in, c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
  gzclose(in);
  c.bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (c.bytes.size() < CARD_PREFIX_BYTES) {
    c.error = "short image " + path;
  } else if (card == "exfat") {
    // exFAT boot sector: cluster heap offset (sectors) at 88, log2 sectors per cluster at 109.
    c.clusterTwoSector = Le(c.bytes, 88, 4);
    c.clusterSectors = int64_t{1} << c.bytes[109];
  } else {
    // FAT32 boot sector: sectors per cluster at 13, reserved sectors at 14, FAT count at 16,
    // sectors per FAT at 36.
    c.clusterSectors = c.bytes[13];
    c.clusterTwoSector = Le(c.bytes, 14, 2) + int64_t{c.bytes[16]} * Le(c.bytes, 36, 4);
  }
  return c;
}

// The shot's true pieces as device sectors and byte lengths.
inline std::vector<RawFilePiece> TruePieces(const Card& card, const CardPhoto& photo) {
  std::vector<RawFilePiece> pieces;
  int64_t left = photo.size;
  for (const auto& [first, last] : photo.clusterRuns) {
    const int64_t bytes = std::min(left, (last - first + 1) * card.clusterSectors * SECTOR_SIZE);
    pieces.push_back(RawFilePiece{card.clusterTwoSector + (first - 2) * card.clusterSectors, bytes});
    left -= bytes;
  }
  return pieces;
}

// Refuses, and notes, every read that reaches past the device's last sector.
class WatchedDev : public MemoryDev {
 public:
  using MemoryDev::MemoryDev;
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start + count > GetSectorCount()) outside_ = true;
    return MemoryDev::ReadSectors(buffer, start, count);
  }
  bool ReadOutside() const { return outside_; }

 private:
  bool outside_ = false;
};

}  // namespace velmora::test
