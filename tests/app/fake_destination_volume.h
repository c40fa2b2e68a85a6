// Made-up answers about the storage behind a destination, and how often each was asked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/destination_volume.h"

namespace velmora::test {

// A test fills the public fields and the overrides answer from them. Space and file system name
// are the same for every path; the other answers are looked up by the exact string, so "/a" and
// "/a/" are different keys, and an unknown key gives an empty result.
class FakeDestinationVolume : public IDestinationVolume {
 public:
  std::optional<platform::FileSystemSpace> QuerySpace(const std::string&) override {
    ++spaceQueries;
    return space;
  }
  std::string FileSystemName(const std::string&) override {
    ++nameQueries;
    return fileSystemName;
  }
  std::vector<std::string> DisksHoldingPath(const std::string& path) override {
    const auto it = disksByPath.find(path);
    return it == disksByPath.end() ? std::vector<std::string>() : it->second;
  }
  std::string DiskOfSource(const std::string& sourcePath) override {
    const auto it = sourceDisks.find(sourcePath);
    return it == sourceDisks.end() ? std::string() : it->second;
  }
  std::vector<std::string> LoopBackingFilesOfPath(const std::string& path) override {
    const auto it = backingFilesByPath.find(path);
    return it == backingFilesByPath.end() ? std::vector<std::string>() : it->second;
  }

  // Set this to std::nullopt to have QuerySpace return no answer.
  std::optional<platform::FileSystemSpace> space =
      platform::FileSystemSpace{1 << 30, 1 << 30, 1 << 30, false};
  std::string fileSystemName = "ext4";
  std::map<std::string, std::vector<std::string>> disksByPath;
  std::map<std::string, std::string> sourceDisks;
  // Sources that read from several disks (dynamic volumes), by name.
  std::map<std::string, std::vector<std::string>> memberDisks;

  // A source without an entry in memberDisks gets the interface's own implementation, so this map
  // is needed only to override that.
  std::vector<std::string> DisksOfSource(const std::string& sourcePath) override {
    const auto it = memberDisks.find(sourcePath);
    return it == memberDisks.end() ? IDestinationVolume::DisksOfSource(sourcePath) : it->second;
  }
  std::map<std::string, std::vector<std::string>> backingFilesByPath;
  // Only QuerySpace and FileSystemName are counted; the map lookups are not.
  int spaceQueries = 0;
  int nameQueries = 0;
};

}  // namespace velmora::test
