// Helpers of the whole-device search tests: the flow run over a real image, the writer's
// output read back, the golden dumps, and path matching that accepts reconstructed folders
// where the damage erased a folder's name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "fat_golden_dump.h"
#include "fat_test_support.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/recover_volume.h"
#include "scan/scan_options.h"
#include "storage/tables/file_system_type.h"
#include "support/recording_callbacks.h"

namespace velmora::test {

namespace fs = std::filesystem;

inline std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/')) parts.push_back(part);
  return parts;
}

inline bool IsReconstructedName(const std::string& name) {
  static const std::regex pattern("DIR[0-9]+");
  return std::regex_match(name, pattern);
}

// Whether `recovered` (relative to the volume's folder) can be the file that was at
// `original`: the file names are equal; going up, each folder is equal or a reconstructed
// "DIR<n>" (its name was erased); above the original path only "LOST DIR" and reconstructed
// folders may stand.
inline bool PathsAgree(const std::string& recovered, const std::string& original) {
  const auto r = SplitPath(recovered);
  const auto o = SplitPath(original);
  if (r.size() < o.size() || r.empty()) return false;
  size_t ri = r.size();
  for (size_t oi = o.size(); oi-- > 0;) {
    --ri;
    if (r[ri] == o[oi]) continue;
    if (oi + 1 == o.size() || !IsReconstructedName(r[ri])) return false;
  }
  for (size_t i = 0; i < ri; ++i) {
    if (r[i] != "LOST DIR" && !IsReconstructedName(r[i])) return false;
  }
  return true;
}

// A recovered file on disk.
struct WrittenFile {
  std::string content;
  int64_t mtime = 0;  // seconds since 1970
};

// Every regular file below `folder`, by its path relative to it.
inline std::map<std::string, WrittenFile> ReadWrittenTree(const fs::path& folder) {
  std::map<std::string, WrittenFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    WrittenFile f;
    f.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto time = fs::last_write_time(entry.path());
    f.mtime = std::chrono::duration_cast<std::chrono::seconds>(
                  fs::file_time_type::clock::to_sys(time).time_since_epoch())
                  .count();
    files.emplace(fs::relative(entry.path(), folder).string(), std::move(f));
  }
  return files;
}

inline int64_t UnixTimeOf(const std::string& text) {
  std::tm tm{};
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return -1;
  return static_cast<int64_t>(timegm(&tm));
}

// A fresh folder removed with its content at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/velmora-fatscan-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The image as a device of the given kind (a disk image is DEV_DISK, a bare volume image is
// the volume's own device).
inline std::unique_ptr<MemoryDev> LoadImageAs(const std::string& name, int deviceType) {
  auto image = LoadImage("fat/" + name + ".img.gz");
  if (image == nullptr) return nullptr;
  return std::make_unique<MemoryDev>(std::move(image->Bytes()), deviceType);
}

// Checks every file of `volumeRoot` and writes it below `destination`; the volume's folder.
inline fs::path RecoverWholeVolume(CFileSystemNode* resultRoot, CFileNode* volumeRoot, IStorageDev* device,
                                   const fs::path& destination) {
  resultRoot->ApplyCheckState(volumeRoot, false, CHECK_FULL);
  RecordingRecoverCallback callback;
  RecoveryJob job;
  job.callback = &callback;
  job.device = device;
  job.root = volumeRoot;
  job.destination = destination.string();
  EXPECT_TRUE(RecoverVolume(&job));
  return fs::path(job.createdFolder);
}

}  // namespace velmora::test
