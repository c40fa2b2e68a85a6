/*
 * Turns a sector request on the disk inside a container into one byte-range call to the derived
 * class's ReadBytes, after the request has been bounded and the lock taken. It also condenses the
 * multi-line backtrace of a container library into a reason of at most two messages.
 */
#include "storage/devices/container_dev.h"

#include <utility>

namespace velmora {

CContainerDev::CContainerDev(ContainerKind kind, int64_t mediaBytes, std::vector<std::string> files)
    : kind_(kind),
      mediaBytes_(mediaBytes < 0 ? 0 : mediaBytes),
      sectorCount_(mediaBytes_ / SECTOR_SIZE),
      files_(std::move(files)) {}

namespace {

std::string MessageOf(std::string line) {
  // Cutting at the first ": " keeps later colons in the message: "open: bad value: 3." gives "bad
  // value: 3". A line without that separator is kept whole.
  const auto colon = line.find(": ");
  if (colon != std::string::npos) line = line.substr(colon + 2);
  while (!line.empty() && (line.back() == '.' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

std::string LibraryErrorText(const std::string& backtrace) {
  std::vector<std::string> messages;
  size_t begin = 0;
  while (begin < backtrace.size() && messages.size() < 2) {
    size_t end = backtrace.find('\n', begin);
    if (end == std::string::npos) end = backtrace.size();
    std::string message = MessageOf(backtrace.substr(begin, end - begin));
    if (!message.empty()) messages.push_back(std::move(message));
    begin = end + 1;
  }
  if (messages.empty()) return "unknown error";
  return messages.size() == 1 ? messages[0] : messages[0] + "; " + messages[1];
}

bool CContainerDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (buffer == nullptr || start < 0 || count <= 0 || start >= sectorCount_) return false;
  // Subtracting cannot overflow here, while start + count could. With 100 sectors, a request for 8
  // at sector 96 reads 4.
  if (count > sectorCount_ - start) count = sectorCount_ - start;
  std::lock_guard<std::mutex> hold(lock_);
  return ReadBytes(buffer, static_cast<size_t>(count * SECTOR_SIZE),
                   static_cast<uint64_t>(start * SECTOR_SIZE));
}

}  // namespace velmora
