// The golden dumps that tools/make_fat_images.sh and tools/make_fat_scan_images.sh write
// next to each image: one line per file, tab-separated state, path, size, SHA-256 of the
// content and modification time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sha256.h"

namespace velmora::test {

struct GoldenFile {
  std::string state, path;
  int64_t size = 0;
  std::string sha256, mtime;
};

// `folder` is below tests/data/: the exFAT images keep the same dump form in "exfat".
inline std::vector<GoldenFile> ReadGoldenDump(const std::string& name, const std::string& folder = "fat") {
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/" + folder + "/" + name + ".golden.tsv");
  EXPECT_TRUE(in.good()) << "missing golden dump " << name;
  std::vector<GoldenFile> lines;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream row(text);
    GoldenFile g;
    std::string size;
    std::getline(row, g.state, '\t');
    std::getline(row, g.path, '\t');
    std::getline(row, size, '\t');
    std::getline(row, g.sha256, '\t');
    std::getline(row, g.mtime, '\t');
    g.size = std::stoll(size);
    lines.push_back(g);
  }
  return lines;
}

}  // namespace velmora::test
