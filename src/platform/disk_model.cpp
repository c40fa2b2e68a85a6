/*
 * Turns a device path into the model and serial text of the disk behind it. The path's device
 * number selects a sysfs folder, a partition is traded for its disk, and one-line files there
 * supply the values. The udev record is consulted only when sysfs yields no serial.
 */
#include "platform/disk_model.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) text.pop_back();
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return text.substr(first);
}

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return Trimmed(line);
}

// Matches by prefix from the start of a line, so the key has to bring its own "=": a bare name
// would also match longer keys.
std::string UdevValue(const fs::path& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (in && std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return Trimmed(line.substr(key.size()));
  }
  return {};
}

}  // namespace

DiskModel DiskModelOf(const std::string& path, const std::string& sysRoot, const std::string& udevDataDir) {
  DiskModel out;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return out;
  std::error_code ec;
  fs::path dir =
      fs::canonical(fs::path(sysRoot) / "dev/block" /
                        (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))),
                    ec);
  if (ec) return out;
  // A partition's folder sits inside its disk's.
  if (fs::exists(dir / "partition", ec)) dir = dir.parent_path();
  out.model = FirstLine(dir / "device/model");
  out.serial = FirstLine(dir / "device/serial");
  if (out.serial.empty()) {
    // By now the folder is the whole disk's: for partition 8:1 of disk 8:0 this reads "8:0", and
    // the record looked up is b8:0.
    const std::string number = FirstLine(dir / "dev");
    if (!number.empty()) out.serial = UdevValue(fs::path(udevDataDir) / ("b" + number), "E:ID_SERIAL_SHORT=");
  }
  return out;
}

}  // namespace velmora::platform
