// Whether saving into a folder would write onto the storage being scanned, where the new
// files could land on the very sectors that hold the lost ones.
#pragma once

#include <string>

#include "app/destination_volume.h"

namespace velmora {

inline constexpr const char* SAME_DISK_QUESTION =
    "The destination path you have selected is on the source partition/disk. We strongly suggest you use "
    "another drive.\n Do you want to continue?";

// True when the file system of `destination` lives on the disk that holds `sourcePath`: a
// whole-disk or partition block device counts as its whole disk, so another partition of
// the scanned disk is refused as well. Writing beside an image file, even into the file
// system that holds it, does not touch the image's contents; but a destination whose file
// system is the image itself, attached to a loop device (at any depth of loop devices)
// and mounted, is inside it; for an image in a container, any file of the container counts
// (a piece of a split image, a fixed VHD). A destination built on the source through a loop device,
// device-mapper or md counts as on it.
bool IsOnSourceDisk(const std::string& destination, const std::string& sourcePath,
                    IDestinationVolume& volume);

}  // namespace velmora
