// --image IMAGE --map MAP of scan and recover: the rescue image of SOURCE written in the same
// pass as the scan (CImagingDev in front of the rescue reader), with its ddrescue map; a map
// of an earlier run serves what it holds as rescued from the image.
#pragma once

#include <memory>
#include <string>

#include "platform/image_file.h"
#include "storage/devices/ddrescue_map.h"
#include "storage/devices/imaging_dev.h"
#include "storage/devices/source_open.h"

namespace velmora::cli {

struct ImageInPass {
  std::string image;
  std::string map;
  std::string commandLine;
  std::string started;
  platform::ImageFile file;
  CDdrescueMap ddrescueMap;
  CImagingDev* device = nullptr;  // owned by the source
  int mapError = 0;
};

// Puts the imaging device in front of `source`'s rescue reader. Null when `image` is empty.
// On refusal prints why and sets *status to the exit status.
std::unique_ptr<ImageInPass> StartImageInPass(const std::string& image, const std::string& map,
                                              const std::string& sourcePath, const std::string& command,
                                              OpenedSource& source, int* status);

// Saves the map and says what the image holds. False when the image or the map could not be
// written (said on standard error).
bool FinishImageInPass(ImageInPass& pass, bool quiet);

}  // namespace velmora::cli
