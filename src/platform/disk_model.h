// The model and serial number that a block device's disk reports, for telling one card from
// another: sysfs has the model in /sys/dev/block/MAJ:MIN/device/model (of the whole disk for a
// partition) and, for SD/MMC cards, the serial in device/serial; udev records USB and SCSI
// serials as "E:ID_SERIAL_SHORT=" in /run/udev/data/bMAJ:MIN.
#pragma once

#include <string>

namespace velmora::platform {

struct DiskModel {
  std::string model;   // empty when unknown (image files, a sysfs without it)
  std::string serial;  // likewise
};

// Empty fields for anything that is not a block device.
DiskModel DiskModelOf(const std::string& path, const std::string& sysRoot = "/sys",
                      const std::string& udevDataDir = "/run/udev/data");

}  // namespace velmora::platform
