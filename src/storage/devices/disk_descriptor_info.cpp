/*
 * Cleans up device identification strings, stores them in fixed-size fields and maps bus type
 * numbers to names.
 */
#include "storage/devices/disk_descriptor_info.h"

#include <algorithm>
#include <cstring>

namespace velmora {

std::string CleanDescriptorString(std::string_view raw) {
  const size_t nul = raw.find('\0');
  if (nul != std::string_view::npos) raw = raw.substr(0, nul);
  const size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  raw = raw.substr(first);
  const size_t run = raw.find("  ");
  // Keeping run + 1 characters retains the first space of the pair: "AB  CD" has its run at 2 and
  // gives "AB ".
  if (run != std::string_view::npos) raw = raw.substr(0, run + 1);
  return std::string(raw);
}

void CopyDescriptorField(char (&field)[DESCRIPTOR_FIELD_SIZE], std::string_view text) {
  const size_t length = std::min(text.size(), DESCRIPTOR_FIELD_SIZE - 1);
  // Zeroing the whole field first supplies the terminating NUL and clears what a longer earlier
  // text left behind.
  std::memset(field, 0, DESCRIPTOR_FIELD_SIZE);
  std::memcpy(field, text.data(), length);
}

const char* BusTypeName(uint32_t busType) {
  static constexpr const char* kNames[] = {
      "",
      "SCSI Disk Device",
      "ATAPI Bus",
      "ATA Bus",
      "1394 Disk Device",
      "SSA Disk Device",
      "FIBER Disk Device",
      "USB Device",
      "RAID Disk Device",
  };
  return busType < std::size(kNames) ? kNames[busType] : "";
}

}  // namespace velmora
