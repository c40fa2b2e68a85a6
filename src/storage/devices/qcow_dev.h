// The disk inside a QCOW or QCOW2 virtual disk, read through libqcow. A disk that records a
// backing file holds only its differences from it and is refused, as is an encrypted one.
#pragma once

#include <string>

#include "storage/devices/container_dev.h"

namespace velmora {

ContainerOpen OpenQcowDev(const std::string& path);

}  // namespace velmora
