// An image served through FUSE with chosen sectors failing, as a worn card answers
// (tests/support/faulty_image_fuse.py); unmounted at the end.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "run_velmora.h"
#include "temp_dir.h"

namespace velmora::test {

// Starts the FUSE script in the background on a folder inside its own temporary directory, then
// polls until the served image shows up there. A failed launch, an early exit of the script or 30
// seconds without the image leave Ready() false, so callers check it before using Path(); Log()
// then holds what the script printed. The destructor unmounts, and kills the script if it lingers.
class FaultyMount {
 public:
  // `bad` as the script takes it ("START:COUNT,..." or "-"); with `readLog` every read the
  // mount serves is appended to that file as "OFFSET SIZE".
  FaultyMount(const std::string& image, const std::string& bad, int delayMs = 0,
              const std::string& readLog = "")
      : dir_("fuse-" + std::to_string(::getpid())) {
    mountPoint_ = dir_.Path() / "mnt";
    std::filesystem::create_directories(mountPoint_);
    const std::filesystem::path pidFile = dir_.Path() / "pid";
    const std::string command =
        "/usr/bin/python3 " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tests/support/faulty_image_fuse.py") +
        " " + Quote(image) + " " + Quote(mountPoint_.string()) + " " + bad + " " + std::to_string(delayMs) +
        (readLog.empty() ? std::string() : " " + Quote(readLog)) + " >" +
        Quote((dir_.Path() / "log").string()) + " 2>&1 & echo $! >" + Quote(pidFile.string());
    // The script runs behind `&`, so this status is that of the `echo` writing the pid and says
    // nothing about the mount.
    if (std::system(command.c_str()) != 0) return;
    // An empty pid file gives 0, and kill() with 0 would signal the whole process group, hence the
    // `pid_ > 0` guards.
    pid_ = std::atoi(Slurp(pidFile).c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (std::filesystem::exists(Path(), ec)) {
        ready_ = true;
        return;
      }
      if (pid_ > 0 && ::kill(pid_, 0) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FaultyMount() {
    std::system(("fusermount -u " + Quote(mountPoint_.string()) + " 2>/dev/null").c_str());
    // Up to 100 waits of 50 ms, about 5 seconds, let the script end by itself before SIGKILL.
    for (int i = 0; pid_ > 0 && i < 100 && ::kill(pid_, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0 && ::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);
  }
  // A copy would unmount the same folder and signal the same process a second time.
  FaultyMount(const FaultyMount&) = delete;
  FaultyMount& operator=(const FaultyMount&) = delete;

  bool Ready() const { return ready_; }
  std::string Path() const { return (mountPoint_ / "image.img").string(); }
  std::string Log() const { return Slurp(dir_.Path() / "log"); }

 private:
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir dir_;
  std::filesystem::path mountPoint_;
  int pid_ = -1;
  bool ready_ = false;
};

}  // namespace velmora::test
