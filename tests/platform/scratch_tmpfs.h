// A small tmpfs mounted for one test in a fresh folder, unmounted and removed at the end.
// Mounting needs root; without it ok() is false and the test says why it skips.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/unique_name.h"

namespace velmora::test {

class ScratchTmpfs {
 public:
  // `options` as for mount -o, e.g. "size=1m" or "size=1m,ro".
  explicit ScratchTmpfs(const std::string& options) {
    path_ = (std::filesystem::temp_directory_path() / UniqueName("velmora-tmpfs")).string();
    std::filesystem::create_directories(path_);
    const std::string command = "mount -t tmpfs -o " + options + " velmora-test " + path_ + " 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~ScratchTmpfs() {
    if (mounted_) std::system(("umount " + path_ + " 2>/dev/null").c_str());
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchTmpfs(const ScratchTmpfs&) = delete;
  ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace velmora::test
