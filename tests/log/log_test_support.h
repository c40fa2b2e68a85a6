// A scratch folder per test and whole-file reads.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace velmora::test {

// Two random numbers in hex follow the prefix, so parallel runs do not pick the same name in
// practice.
inline std::string UniqueLogName(const std::string& prefix) {
  std::random_device device;
  std::ostringstream out;
  out << prefix << "-" << std::hex << device() << device();
  return out.str();
}

// Owns a folder under the system's temporary path and deletes it with everything in it on
// destruction; files inside should be closed by then.
class ScratchDir {
 public:
  ScratchDir() : path_(std::filesystem::temp_directory_path() / UniqueLogName("velmora-log-test")) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmora::test
