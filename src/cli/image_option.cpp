/*
 * Lets a command that reads a source also write a rescue image of it in the same pass. Starting
 * checks the targets, loads or begins the map, opens the image, then puts an imaging device where
 * the source's own device was, so later reads through the source go through it. The returned
 * object holds the file and map that this device points to, so it must outlive the device's use.
 * Finishing comes after the last read.
 */
#include "cli/image_option.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "app/format_byte_size.h"
#include "cli/cli.h"
#include "cli/image_command.h"
#include "cli/source.h"
#include "platform/errno_text.h"
#include "platform/report_file.h"

namespace velmora::cli {
namespace {

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

std::unique_ptr<ImageInPass> StartImageInPass(const std::string& image, const std::string& map,
                                              const std::string& sourcePath, const std::string& command,
                                              OpenedSource& source, int* status) {
  // *status is left untouched here, while the refusals below set it, so the caller tells "no image
  // asked for" from a refusal by the status.
  if (image.empty()) return nullptr;
  if (!source.rescue) {
    std::fprintf(stderr, "velmora: %s cannot be read through the rescue reader\n", sourcePath.c_str());
    *status = EXIT_SOURCE;
    return nullptr;
  }
  const ImageCommandOptions targets{sourcePath, image, map};
  if (auto refusal = CheckImageTargets(targets)) {
    std::fprintf(stderr, "velmora: %s\n", refusal->c_str());
    *status = EXIT_DESTINATION;
    return nullptr;
  }
  // Whole sectors only; the same byte count is then passed to the map and to the image file.
  const int64_t sourceBytes = source.sectors * SECTOR_SIZE;
  bool imageIsNew = true;
  auto loaded = LoadImageMap(targets, sourceBytes, &imageIsNew);
  if (!loaded) {
    *status = EXIT_DESTINATION;
    return nullptr;
  }
  auto pass = std::make_unique<ImageInPass>();
  pass->image = image;
  pass->map = map;
  pass->commandLine = "velmora " + command + " " + sourcePath + " --image " + image + " --map " + map;
  pass->started = Now();
  pass->ddrescueMap = std::move(*loaded);
  pass->ddrescueMap.ExtendTo(sourceBytes);
  // The image is extended only if it could be created or opened. source.device has not been moved
  // yet, so a refusal here leaves the source as it was.
  if (!(imageIsNew ? pass->file.CreateNew(image) : pass->file.OpenExisting(image)) ||
      !pass->file.ExtendTo(static_cast<uint64_t>(sourceBytes))) {
    std::fprintf(stderr, "velmora: cannot %s %s: %s\n", imageIsNew ? "create" : "open", image.c_str(),
                 platform::ErrnoText(pass->file.LastError()).c_str());
    *status = EXIT_DESTINATION;
    return nullptr;
  }
  // A raw pointer stays good when the unique_ptr is returned, since the object itself does not
  // move. Each save calls Now() again, so the current time advances while the start time stays
  // fixed.
  ImageInPass* raw = pass.get();
  auto saveMap = [raw]() {
    const std::vector<std::string> comments = {"Mapfile. Created by velmora 0.1.0",
                                               "Command line: " + raw->commandLine,
                                               "Start time:   " + raw->started, "Current time: " + Now()};
    return platform::ReplaceFileContent(raw->map, raw->ddrescueMap.Format(comments), &raw->mapError);
  };
  auto device = std::make_unique<CImagingDev>(std::move(source.device), source.rescue, &pass->file,
                                              &pass->ddrescueMap, imageIsNew, saveMap);
  // Taken before the move below empties `device`; from then on the source owns it.
  pass->device = device.get();
  source.device = std::move(device);
  return pass;
}

bool FinishImageInPass(ImageInPass& pass, bool quiet) {
  // The device finishes before its file is closed. Both results are collected before either is
  // judged, so the file is closed even when finishing failed.
  const bool ok = pass.device->Finish();
  const bool closed = pass.file.Close();
  if (pass.device->MapSaveFailed()) {
    std::fprintf(stderr, "velmora: cannot write the map %s: %s\n", pass.map.c_str(),
                 platform::ErrnoText(pass.mapError).c_str());
    return false;
  }
  if (!ok || !closed) {
    // The device's own error comes first; the file's last error stands in when the device reports
    // zero.
    std::fprintf(
        stderr, "velmora: cannot write %s: %s; %s says what reached it\n", pass.image.c_str(),
        platform::ErrnoText(pass.device->Error() ? pass.device->Error() : pass.file.LastError()).c_str(),
        pass.map.c_str());
    return false;
  }
  if (!quiet) {
    const CDdrescueMap& map = pass.ddrescueMap;
    std::fprintf(stderr,
                 "velmora: the image %s holds %s of %s (%" PRId64 " sectors read from the source now)",
                 AbsolutePath(pass.image).c_str(), FormatByteSize(map.Bytes(MAP_RESCUED)).c_str(),
                 FormatByteSize(map.Extent()).c_str(), pass.device->SectorsFromSource());
    if (map.Bytes(MAP_BAD_SECTOR) > 0)
      std::fprintf(stderr, "; %" PRId64 " sectors could not be read",
                   map.Bytes(MAP_BAD_SECTOR) / SECTOR_SIZE);
    std::fprintf(stderr, "; its map is %s\n", AbsolutePath(pass.map).c_str());
  }
  return true;
}

}  // namespace velmora::cli
