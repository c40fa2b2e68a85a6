// Helpers shared by the FAT tests: real images loaded into memory, tree walking, and file
// content read back through a node's extents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filetree/file_node.h"
#include "filetree/utf.h"
#include "support/image_fixture.h"
#include "support/memory_dev.h"

namespace velmora::test {

// The whole unpacked image as a memory device, so tests may corrupt bytes freely.
inline std::unique_ptr<MemoryDev> LoadImage(const std::string& relativePath) {
  ImageFixture fixture(relativePath);
  EXPECT_TRUE(fixture.Ok()) << fixture.Error();
  if (!fixture.Ok()) return nullptr;
  std::ifstream in(fixture.Path(), std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return std::make_unique<MemoryDev>(std::move(bytes), DEV_VOLUME);
}

inline std::string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p == nullptr ? std::string() : Utf16ToUtf8(p->GetName());
}

// Every node below `root` by its path ("DOCS/2024/NOTES.TXT"); the root itself is left out.
// Nodes that share a path are all kept.
inline std::multimap<std::string, CFileNode*> NodesByPath(CFileNode* root) {
  std::multimap<std::string, CFileNode*> out;
  std::vector<std::pair<CFileNode*, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [node, prefix] = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
      const std::string path = prefix.empty() ? NameOf(c) : prefix + "/" + NameOf(c);
      out.emplace(path, c);
      stack.emplace_back(c, path);
    }
  }
  return out;
}

// The file's bytes read through its extents, cut at its size. Empty when a read fails.
inline std::string ReadThroughRuns(IStorageDev& dev, CFileNode* node) {
  uint64_t start = 0;
  int32_t spc = 0;
  IFileProperties* p = node->GetProperties();
  if (!node->GetVolumeLocation(&start, &spc) || p == nullptr || p->GetDataRunList() == nullptr) return {};
  std::string bytes;
  const auto size = static_cast<size_t>(p->GetSize());
  for (const DataRun& run : p->GetDataRunList()->GetRuns()) {
    if (bytes.size() >= size) break;
    std::string chunk(static_cast<size_t>(run.clusterCount * spc * SECTOR_SIZE), '\0');
    if (!dev.ReadSectors(chunk.data(), static_cast<int64_t>(start) + run.startCluster * spc,
                         run.clusterCount * spc)) {
      return {};
    }
    bytes += chunk;
  }
  if (bytes.size() > size) bytes.resize(size);
  return bytes;
}

// "YYYY-MM-DD HH:MM:SS" read as UTC, as a Windows file time.
inline uint64_t FileTimeOf(const std::string& text) {
  std::tm tm{};
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return 0;
  return (static_cast<uint64_t>(timegm(&tm)) + 11644473600ULL) * 10000000ULL;
}

}  // namespace velmora::test
