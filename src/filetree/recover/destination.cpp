/*
 * Finds free names for saved files and folders, letting the create or rename call itself claim the
 * name instead of checking first whether it exists. A file is either created directly under its
 * final name, or created under a temporary one and later published by a rename or set aside as
 * incomplete. Both routes to a final name share the PlaceName fallbacks, which take the create or
 * rename step as a callable returning 0 or an errno. The class of that errno steers the search: a
 * taken name leads to the next number, a folder that cannot hold the file leads to the root
 * destination, and other errors end it.
 */
#include "filetree/recover/destination.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "filetree/recover/recovery_context.h"
#include "log/log.h"
#include "platform/output_file.h"

namespace velmora {

namespace {

using platform::ClassifyOutputError;
using platform::OutputError;

// Creates `path` as a new empty file, left open in `created` when that is given and closed
// otherwise; the errno on failure.
int CreateEmptyFile(const std::string& path, platform::OutputFile* created) {
  platform::OutputFile own;
  platform::OutputFile& file = created != nullptr ? *created : own;
  if (!file.CreateNew(path)) {
    return file.LastError();
  }
  // A caller that passed `created` gets the file still open; otherwise the result of the close
  // decides, so an error reported only there fails the call too.
  return created != nullptr || file.Close() ? 0 : file.LastError();
}

// Pads the number to at least three digits: stem "a/photo", n = 7 and extension ".jpg" give
// "a/photo_007.jpg".
std::string Numbered(const std::string& stem, uint32_t n, const std::string& extension) {
  char number[16];
  std::snprintf(number, sizeof number, "_%03u", n);
  return stem + number + extension;
}

// Errors that come from the folder's path, so that the same name directly in the root destination
// may still work.
bool CannotHold(int error) {
  const OutputError kind = ClassifyOutputError(error);
  return kind == OutputError::kPathNotFound || kind == OutputError::kNameTooLong;
}

void LogErrorCode(int error) { LogW1(L"Error code:%d", error); }

// Tries "%s_%03d%s" (stem, n, extension) for n = 0 to 999 with `place`, which returns 0
// or the errno; stops at any error other than "exists".
template <typename Place>
bool PlaceNumbered(std::string* path, int* error, const Place& place) {
  std::string stem;
  std::string extension;
  // Split once, from the plain name, so numbers do not pile up: after photo_000.jpg comes
  // photo_001.jpg, not photo_000_001.jpg.
  SplitExtension(*path, &stem, &extension);
  int last = 0;
  for (uint32_t n = 0; n < NUMBERED_FILE_LIMIT; ++n) {
    const std::string candidate = Numbered(stem, n, extension);
    last = place(candidate);
    if (last == 0) {
      *path = candidate;
      return true;
    }
    if (ClassifyOutputError(last) != OutputError::kExists) {
      break;
    }
  }
  *error = last;
  return false;
}

// The plain name, else its numbered variant.
template <typename Place>
bool PlaceOrNumber(std::string* outPath, std::string path, int* errorOut, const Place& place) {
  int& error = *errorOut;
  // `path` is a copy that PlaceNumbered may rewrite; the caller's `outPath` changes only on
  // success.
  error = place(path);
  if (error == 0 ||
      (ClassifyOutputError(error) == OutputError::kExists && PlaceNumbered(&path, &error, place))) {
    *outPath = path;
    error = 0;
    return true;
  }
  return false;
}

// The writer's fallbacks for a name: `name` in `folder` (or the root destination without
// one), a numbered variant when taken, and the root destination when the folder cannot
// hold it (missing path, name too long).
template <typename Place>
bool PlaceName(std::string* outPath, const std::string& name, const std::string& rootDestination,
               const std::optional<std::string>& folder, int* errorOut, const Place& place) {
  int unused = 0;
  int& error = errorOut != nullptr ? *errorOut : unused;
  // The folder gets a slash, but the root destination is used as a bare prefix and must already
  // end with one: "/out/" and "a.txt" give "/out/a.txt".
  if (PlaceOrNumber(outPath, folder ? *folder + "/" + name : rootDestination + name, &error, place)) {
    return true;
  }
  // This second attempt overwrites `error`, so when it fails too, the root destination's error is
  // the one logged and returned.
  if (folder && CannotHold(error) && PlaceOrNumber(outPath, rootDestination + name, &error, place)) {
    return true;
  }
  LogErrorCode(error);
  return false;
}

// Shared by all threads of the process. Relaxed order is enough, because the values only have to
// differ and publish no other data.
std::atomic<uint64_t> partialFileCounter{0};

std::string PartialName() {
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld-%llu%s", PARTIAL_FILE_PREFIX,
                static_cast<long>(platform::ProcessId()),
                static_cast<unsigned long long>(partialFileCounter.fetch_add(1, std::memory_order_relaxed)),
                PARTIAL_FILE_SUFFIX);
  return name;
}

// Creates a fresh temporary name in `folder` (which ends with "/"); a name that is taken
// (a leftover of an earlier run with the same process id) is skipped.
int CreatePartialIn(const std::string& folder, std::string* outPath, platform::OutputFile* created) {
  int error = 0;
  for (uint32_t tries = 0; tries < NUMBERED_FILE_LIMIT; ++tries) {
    const std::string path = folder + PartialName();
    error = CreateEmptyFile(path, created);
    if (error == 0) {
      *outPath = path;
      return 0;
    }
    if (ClassifyOutputError(error) != OutputError::kExists) {
      break;
    }
  }
  return error;
}

}  // namespace

// The whole path is the stem, so a dot in a folder name is not taken for an extension: "a/v1.2"
// becomes "a/v1.2_000". The plain path itself is not tried here; CreateFolder does that first. On
// failure `path` is unchanged.
bool CreateUniqueDirectory(std::string* path, int* error) {
  int last = 0;
  for (uint32_t n = 0; n < UNIQUE_DIRECTORY_LIMIT; ++n) {
    const std::string candidate = Numbered(*path, n, "");
    if (platform::MakeDirectory(candidate, DESTINATION_FOLDER_MODE, &last)) {
      *path = candidate;
      return true;
    }
    if (ClassifyOutputError(last) != OutputError::kExists) {
      break;
    }
  }
  if (error != nullptr) {
    *error = last;
  }
  return false;
}

bool CreateFolder(std::string* path, int* error) {
  int last = 0;
  if (platform::MakeDirectory(*path, DESTINATION_FOLDER_MODE, &last)) {
    return true;
  }
  if (ClassifyOutputError(last) == OutputError::kExists) {
    return CreateUniqueDirectory(path, error);
  }
  if (error != nullptr) {
    *error = last;
  }
  return false;
}

// Only a dot behind the last slash counts: "a.b/c" has no extension, "a/b.tar.gz" gives "a/b.tar"
// and ".gz", and "a/.profile" gives "a/" and ".profile". `stem` must not be the same string as
// `path`, since it is written before the extension is cut from `path`.
void SplitExtension(const std::string& path, std::string* stem, std::string* extension) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    *stem = path;
    extension->clear();
    return;
  }
  *stem = path.substr(0, dot);
  *extension = path.substr(dot);
}

// Starts at _000 without trying the plain name.
bool CreateNumberedFile(std::string* path, int* error, platform::OutputFile* created) {
  return PlaceNumbered(
      path, error, [created](const std::string& candidate) { return CreateEmptyFile(candidate, created); });
}

bool CreateDestinationFile(std::string* outPath, const std::string& name, const std::string& rootDestination,
                           const std::optional<std::string>& folder, int* errorOut,
                           platform::OutputFile* created) {
  return PlaceName(outPath, name, rootDestination, folder, errorOut,
                   [created](const std::string& path) { return CreateEmptyFile(path, created); });
}

// Expects a bare name, since a leading folder would hide the prefix. The strict size test demands
// at least one character between prefix and suffix and keeps the two from overlapping in a short
// name.
bool IsPartialFileName(const std::string& name) {
  const std::string_view prefix(PARTIAL_FILE_PREFIX);
  const std::string_view suffix(PARTIAL_FILE_SUFFIX);
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

bool CreatePartialFile(std::string* outPath, const std::string& rootDestination,
                       const std::optional<std::string>& folder, int* errorOut,
                       platform::OutputFile* created) {
  int unused = 0;
  int& error = errorOut != nullptr ? *errorOut : unused;
  error = folder ? CreatePartialIn(*folder + "/", outPath, created)
                 : CreatePartialIn(rootDestination, outPath, created);
  // The partial file may thus lie in the root destination although a folder was given.
  // PublishPartialFile does not depend on where it lies and tries the folder again, which can
  // succeed when only the temporary name was too long.
  if (error != 0 && folder && CannotHold(error)) {
    error = CreatePartialIn(rootDestination, outPath, created);
  }
  if (error != 0) {
    LogErrorCode(error);
  }
  return error == 0;
}

// Each candidate name is tried by renaming onto it without replacing, so an existing file keeps
// its contents. On failure the partial file is not removed here and remains the caller's to deal
// with.
bool PublishPartialFile(const std::string& partial, std::string* outPath, const std::string& name,
                        const std::string& rootDestination, const std::optional<std::string>& folder,
                        int* errorOut) {
  return PlaceName(outPath, name, rootDestination, folder, errorOut, [&partial](const std::string& path) {
    int error = 0;
    return platform::RenameNoReplace(partial, path, &error) ? 0 : error;
  });
}

// For a file written under its real name from the start, which is its own partial file.
std::string SetAsideIncomplete(const std::string& path) { return SetAsideIncomplete(path, path); }

// Returns the path the file was kept under, or an empty string when it was not kept. An empty file
// holds nothing worth keeping and goes straight to the removal below.
std::string SetAsideIncomplete(const std::string& partial, const std::string& realPath) {
  const std::optional<uint64_t> size = platform::RegularFileSize(partial);
  if (size && *size > 0) {
    const std::string target = realPath + INCOMPLETE_FILE_SUFFIX;
    std::string stem;
    std::string extension;
    SplitExtension(target, &stem, &extension);
    // Runs one round more than the limit: n = 0 tries the plain target and n = 1 to 1000 try _000
    // to _999.
    for (uint32_t n = 0; n <= NUMBERED_FILE_LIMIT; ++n) {
      const std::string candidate = n == 0 ? target : Numbered(stem, n - 1, extension);
      int error = 0;
      if (platform::RenameNoReplace(partial, candidate, &error)) {
        return candidate;
      }
      if (ClassifyOutputError(error) != OutputError::kExists) {
        LogA2("cannot rename incomplete file %s: %d", partial.c_str(), error);
        break;
      }
    }
  }
  int error = 0;
  // A file that is already gone is the wanted outcome, so it is not logged.
  if (!platform::RemoveFile(partial, &error) && ClassifyOutputError(error) != OutputError::kPathNotFound) {
    LogA2("cannot remove incomplete file %s: %d", partial.c_str(), error);
  }
  return {};
}

}  // namespace velmora
