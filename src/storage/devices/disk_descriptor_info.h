// The identification record of a disk: bus type, vendor, product, revision, serial number and
// bus name, as fixed-size NUL-terminated 8-bit texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr size_t DESCRIPTOR_FIELD_SIZE = 260;

struct DiskDescriptorInfo {
  uint32_t busType = 0;
  char vendor[DESCRIPTOR_FIELD_SIZE] = {};
  char product[DESCRIPTOR_FIELD_SIZE] = {};
  char revision[DESCRIPTOR_FIELD_SIZE] = {};
  char serialNumber[DESCRIPTOR_FIELD_SIZE] = {};
  char busName[DESCRIPTOR_FIELD_SIZE] = {};
};

// Device identification strings come space-padded (SCSI INQUIRY pads on the right, ATA serial
// numbers are often right-justified). Leading spaces are skipped, then the text ends at its
// first run of two spaces, keeping one space of that run: "WORD   " gives "WORD ", "    "
// gives "". The text also ends at its first NUL.
std::string CleanDescriptorString(std::string_view raw);

// Copies `text` into a descriptor field, cut to 259 characters so the NUL always fits.
void CopyDescriptorField(char (&field)[DESCRIPTOR_FIELD_SIZE], std::string_view text);

// The bus name shown for a bus type: 1 "SCSI Disk Device" ... 8 "RAID Disk Device"; empty for
// any other value.
const char* BusTypeName(uint32_t busType);

}  // namespace velmora
