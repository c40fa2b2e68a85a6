/*
 * Copies a source into an image file while a ddrescue map records which bytes are rescued, bad or
 * untried. RunImage opens the source, has the targets checked, loads or starts the map, opens the
 * image and hands all of them to CopyToRescueImage, whose callbacks draw progress, notice
 * interrupts and save the map. The map and the image belong together: the map alone says which
 * parts of the image hold data, so a run goes on only when the two fit. The way the copy ended
 * then decides the message and the exit status.
 */
#include "cli/image_command.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/destination_report.h"
#include "app/destination_volume.h"
#include "app/format_byte_size.h"
#include "app/source_disk_check.h"
#include "cli/cli.h"
#include "cli/interrupts.h"
#include "cli/progress_bar.h"
#include "cli/source.h"
#include "platform/errno_text.h"
#include "platform/image_file.h"
#include "platform/output_file.h"
#include "platform/report_file.h"
#include "storage/devices/ddrescue_map.h"
#include "storage/devices/rescue_image.h"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

// A map longer than this is no map of a card or disk this program reads.
constexpr size_t kMapSizeLimit = 256u << 20;

// Made absolute first: for a bare `card.img` the parent path would be empty, while this gives the
// working folder.
std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(AbsolutePath(path)).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Device and inode numbers also catch one file under two hard-linked names. When either cannot be
// had, as for a file not made yet, the absolute paths are compared as text.
bool SameFile(const std::string& a, const std::string& b) {
  uint64_t deviceA = 0, inodeA = 0, deviceB = 0, inodeB = 0;
  if (!platform::FileIdentity(a, &deviceA, &inodeA) || !platform::FileIdentity(b, &deviceB, &inodeB))
    return AbsolutePath(a) == AbsolutePath(b);
  return deviceA == deviceB && inodeA == inodeB;
}

// Links are not followed, so a dangling link counts as existing, and so does a path whose status
// cannot be read; only a definite not-found lets a new file be made.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

void PrintSummary(const ImageCommandOptions& o, const RescueImageResult& r, const CDdrescueMap& map) {
  // These two numbers are of this run; those below come from the map and include what earlier runs
  // did.
  std::printf("Read %" PRId64 " of the %" PRId64 " sectors not yet rescued into %s.\n", r.sectorsTried,
              r.sectorsToRead, AbsolutePath(o.image).c_str());
  const int64_t bad = map.Bytes(MAP_BAD_SECTOR);
  // Whatever is neither rescued nor bad: with an extent of 100 MB, 90 MB rescued and 2 MB bad, 8
  // MB are untried.
  const int64_t untried = map.Extent() - map.Bytes(MAP_RESCUED) - bad;
  std::printf("Rescued %s of %s", FormatByteSize(map.Bytes(MAP_RESCUED)).c_str(),
              FormatByteSize(map.Extent()).c_str());
  if (bad > 0)
    std::printf("; %" PRId64 " sectors (%s) could not be read and are zeros in the image", bad / SECTOR_SIZE,
                FormatByteSize(bad).c_str());
  if (untried > 0) std::printf("; %s not tried yet", FormatByteSize(untried).c_str());
  std::printf(".\nThe map is %s (ddrescuelog reads it).\n", AbsolutePath(o.map).c_str());
}

}  // namespace

// Where IMAGE and MAP go: not onto the storage being read, not over SOURCE or each other,
// folders usable. Nullopt when they may be written; otherwise the refusal.
std::optional<std::string> CheckImageTargets(const ImageCommandOptions& o) {
  if (SameFile(o.image, o.source) || SameFile(o.map, o.source))
    return "the image and the map must not be " + o.source + " itself";
  if (SameFile(o.image, o.map)) return "the image and the map must be two files (both are " + o.image + ")";
  CSystemDestinationVolume volume;
  for (const std::string* target : {&o.image, &o.map}) {
    const std::string folder = FolderOf(*target);
    // Asked before PrepareDestination, which may create the folder: a refusal has to come before
    // anything is written to the source's storage.
    if (IsOnSourceDisk(folder, o.source, volume)) {
      return "cannot write " + *target + ": it lies on the storage being read (" + o.source +
             "); writing there could destroy what is to be rescued. Choose a folder on another drive";
    }
    // The remaining folder checks: named, a folder, writable (created when missing).
    if (auto refusal = PrepareDestination(folder, o.source, true)) return refusal;
  }
  return std::nullopt;
}

// The map to go on from, or a new one. On refusal prints why and returns nullopt.
std::optional<CDdrescueMap> LoadImageMap(const ImageCommandOptions& o, int64_t sourceBytes,
                                         bool* imageIsNew) {
  // Without a map, an image that exists is refused, because nothing tells which parts of it are
  // rescued; with neither file, a fresh map covers the source. A map without its image is accepted
  // only while it records nothing as rescued.
  const bool imageExists = Exists(o.image);
  *imageIsNew = !imageExists;
  if (!Exists(o.map)) {
    if (imageExists) {
      std::fprintf(stderr,
                   "velmora: %s already exists and %s does not: give the map it was written with to go on, "
                   "or another image name\n",
                   o.image.c_str(), o.map.c_str());
      return std::nullopt;
    }
    return CDdrescueMap(sourceBytes);
  }
  int error = 0;
  const auto text = platform::ReadSmallFile(o.map, kMapSizeLimit, &error);
  if (!text) {
    std::fprintf(stderr, "velmora: cannot read the map %s: %s\n", o.map.c_str(),
                 platform::ErrnoText(error).c_str());
    return std::nullopt;
  }
  DdrescueMapParse parsed = CDdrescueMap::Parse(*text);
  if (!parsed.map) {
    std::fprintf(stderr,
                 "velmora: cannot use the map %s: %s; it is damaged or not a ddrescue map, and nothing was "
                 "read\n",
                 o.map.c_str(), parsed.error.c_str());
    return std::nullopt;
  }
  // Only a larger extent is taken as a sign of another source; a map that covers less than the
  // source passes.
  if (parsed.map->Extent() > sourceBytes) {
    std::fprintf(stderr,
                 "velmora: cannot use the map %s: it covers %" PRId64 " bytes but %s has %" PRId64
                 ": it is the map of another source\n",
                 o.map.c_str(), parsed.map->Extent(), o.source.c_str(), sourceBytes);
    return std::nullopt;
  }
  // Every byte the map calls rescued has to be in the image already. With RescuedEnd() at 4096, an
  // image of 4000 bytes is refused and one of 4096 passes.
  const int64_t rescuedEnd = parsed.map->RescuedEnd();
  if (rescuedEnd > 0) {
    const auto imageSize = platform::RegularFileSize(o.image);
    if (!imageSize || static_cast<int64_t>(*imageSize) < rescuedEnd) {
      std::fprintf(stderr,
                   "velmora: cannot go on from the map %s: it says %s were rescued into %s, but that file is "
                   "%s\n",
                   o.map.c_str(), FormatByteSize(parsed.map->Bytes(MAP_RESCUED)).c_str(), o.image.c_str(),
                   imageSize ? "shorter" : "missing");
      return std::nullopt;
    }
  }
  return std::move(parsed.map);
}

int RunImage(const ImageCommandOptions& options, const CommonOptions& common) {
  auto source = OpenSourceOrReport(options.source);
  if (!source) return EXIT_SOURCE;
  if (!source->rescue) {
    std::fprintf(stderr, "velmora: %s cannot be read through the rescue reader\n", options.source.c_str());
    return EXIT_SOURCE;
  }
  // Runs before the map is loaded and the image opened, so a refused target file is neither
  // created nor changed.
  if (auto refusal = CheckImageTargets(options)) {
    std::fprintf(stderr, "velmora: %s\n", refusal->c_str());
    return EXIT_DESTINATION;
  }
  const int64_t sourceBytes = source->sectors * SECTOR_SIZE;
  bool imageIsNew = true;
  auto map = LoadImageMap(options, sourceBytes, &imageIsNew);
  if (!map) return EXIT_DESTINATION;

  platform::ImageFile image;
  if (!(imageIsNew ? image.CreateNew(options.image) : image.OpenExisting(options.image))) {
    std::fprintf(stderr, "velmora: cannot %s %s: %s\n", imageIsNew ? "create" : "open", options.image.c_str(),
                 platform::ErrnoText(image.LastError()).c_str());
    return EXIT_DESTINATION;
  }

  // Taken once, so that all saves of this run carry the same start time while the current time
  // moves on.
  const std::string started = Now();
  int mapError = 0;
  ProgressBar bar(!common.quiet);
  bool barStarted = false;
  // Compared with a starting count, not with zero, so only an interrupt after this point stops the
  // copy; progress then returns false.
  const int interruptsAtStart = Interrupts().load();
  RescueImageCallbacks callbacks;
  callbacks.progress = [&](int64_t done, int64_t total) {
    if (!barStarted) {
      bar.Start("Imaging", static_cast<uint64_t>(total), SECTOR_SIZE);
      barStarted = true;
    }
    bar.Update(static_cast<uint64_t>(done));
    return Interrupts().load() == interruptsAtStart;
  };
  // Writes the whole map anew each time. The error number stays in mapError, outside the callback,
  // for the message after the copy has ended.
  callbacks.saveMap = [&]() {
    const std::vector<std::string> comments = {
        "Mapfile. Created by velmora 0.1.0",
        "Command line: velmora image " + options.source + " --to " + options.image + " --map " + options.map,
        "Start time:   " + started, "Current time: " + Now()};
    return platform::ReplaceFileContent(options.map, map->Format(comments), &mapError);
  };
  const RescueImageResult result = CopyToRescueImage(*source->rescue, image, *map, imageIsNew, callbacks);
  bar.Finish();
  // Closed before the result is looked at, so that each return below leaves the file closed. After
  // Done, a failed close still turns the run into EXIT_DESTINATION.
  const bool closed = image.Close();

  switch (result.end) {
    case RescueImageEnd::MapWriteFailed:
      std::fprintf(stderr, "velmora: cannot write the map %s: %s%s; stopped\n", options.map.c_str(),
                   platform::ErrnoText(mapError).c_str(),
                   platform::IsNoSpaceError(mapError) ? " (the destination is full)" : "");
      return EXIT_DESTINATION;
    case RescueImageEnd::ImageWriteFailed:
      std::fprintf(stderr,
                   "velmora: cannot write %s: %s%s; %s keeps what was rescued: free some space and "
                   "run the same command again to go on\n",
                   options.image.c_str(), platform::ErrnoText(result.error).c_str(),
                   platform::IsNoSpaceError(result.error) ? " (the destination is full)" : "",
                   options.map.c_str());
      return EXIT_DESTINATION;
    case RescueImageEnd::Stopped:
      PrintSummary(options, result, *map);
      std::fprintf(
          stderr,
          "velmora: stopped before the end; %s keeps what was done: run the same command again to go "
          "on\n",
          options.map.c_str());
      return EXIT_STOPPED;
    case RescueImageEnd::Done:
      break;
  }
  if (!closed) {
    std::fprintf(stderr, "velmora: cannot write %s: %s\n", options.image.c_str(),
                 platform::ErrnoText(image.LastError()).c_str());
    return EXIT_DESTINATION;
  }
  PrintSummary(options, result, *map);
  // Bad sectors recorded by earlier runs count too: while the map has any, even a complete pass
  // ends with EXIT_SOME_FAILED.
  return map->Bytes(MAP_BAD_SECTOR) > 0 ? EXIT_SOME_FAILED : EXIT_DONE;
}

}  // namespace velmora::cli
