#include "crashreport/crash_dump.h"

#include <filesystem>
#include <system_error>

#include "platform/crash_signals.h"

namespace velmora {

std::string BuildVersion() { return VELMORA_VERSION; }

bool InstallCrashDumpWriter(const std::string& folder) {
  if (folder.empty()) return false;
  const std::string path = folder + "/" + CRASH_DUMP_NAME;
  // A dump an earlier run left belongs to that run: a worker killed without a chance to write
  // its own (SIGKILL) must not have the old one reported as its crash.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return platform::InstallCrashSignalHandlers(path, BuildVersion());
}

}  // namespace velmora
