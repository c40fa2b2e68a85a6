// The disk inside a VHD or VHDX virtual disk, read through libvhdi. A differencing disk is read
// over its parent, which is looked for under the name the disk records, first as it stands
// and then beside the disk.
#pragma once

#include <string>

#include "storage/devices/container_dev.h"

namespace velmora {

ContainerOpen OpenVhdiDev(const std::string& path);

}  // namespace velmora
