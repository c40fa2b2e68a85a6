// Opening a dynamic volume by the name the drive list gives it, "dynamic:GROUP/VOLUME": the
// machine's disks are listed, their LDM databases read, and the volume of that group and
// name becomes the source. The source owns the member disks it reads from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/devices/source_open.h"
#include "storage/tables/file_system_probe.h"

namespace velmora {

inline constexpr std::string_view DYNAMIC_SOURCE_PREFIX = "dynamic:";

bool IsDynamicVolumeName(std::string_view name);

// The source is of kind Partition (a volume that starts at its sector 0). `memberPaths`, when
// given, receives the /dev paths of the member disks that were found.
SourceOpenResult OpenDynamicVolumeSource(const std::string& name,
                                         const std::vector<FileSystemProbeStep>& steps,
                                         std::vector<std::string>* memberPaths = nullptr);

// The /dev paths of the listed disks that hold members of the named dynamic volume.
std::vector<std::string> DynamicVolumeMemberPaths(const std::string& name);

}  // namespace velmora
