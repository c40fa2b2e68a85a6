// The disk inside a VMDK virtual disk, read through libvmdk: a descriptor file with its extent
// files beside it, or a disk whose descriptor is embedded in its sparse extent.
#pragma once

#include <string>

#include "storage/devices/container_dev.h"

namespace velmora {

ContainerOpen OpenVmdkDev(const std::string& path);

}  // namespace velmora
