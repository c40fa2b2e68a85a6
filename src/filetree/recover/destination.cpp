/*
 * Creates destination folders and files under names that are still free, and moves aside files
 * that were not completed. Every attempt is the create or rename call itself, so no separate check
 * for a free name can go stale in between. The kind of error decides the next step: a taken name
 * leads to the next number, a place that cannot hold the file leads to the root destination, and
 * other errors end the attempt. The caller's path changes only on success.
 */
#include "filetree/recover/destination.h"

#include <cstdio>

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
  // The condition groups as (created given, or Close succeeded). A file handed to the caller stays
  // open and counts as created; one of our own must also close without an error.
  return created != nullptr || file.Close() ? 0 : file.LastError();
}

// Three digits are a minimum width: "a", 7, ".txt" gives "a_007.txt", and 1000 gives "_1000". The
// largest uint32_t needs 12 bytes with its terminator, so the buffer holds any number.
std::string Numbered(const std::string& stem, uint32_t n, const std::string& extension) {
  char number[16];
  std::snprintf(number, sizeof number, "_%03u", n);
  return stem + number + extension;
}

// Errors that blame the place or the length of the path, where another folder may still work.
bool CannotHold(int error) {
  const OutputError kind = ClassifyOutputError(error);
  return kind == OutputError::kPathNotFound || kind == OutputError::kNameTooLong;
}

void LogErrorCode(int error) { LogW1(L"Error code:%d", error); }

// The fallback into the root destination: the plain name, else its numbered variant.
bool CreateInRoot(std::string* outPath, const std::string& name, const std::string& rootDestination,
                  int* errorOut, platform::OutputFile* created) {
  std::string path = rootDestination + name;
  int& error = *errorOut;
  error = CreateEmptyFile(path, created);
  if (error == 0) {
    *outPath = path;
    return true;
  }
  // The numbered search starts from the root path and replaces `error`, so the code logged below
  // is that of the last attempt.
  if (ClassifyOutputError(error) == OutputError::kExists && CreateNumberedFile(&path, &error, created)) {
    *outPath = path;
    return true;
  }
  LogErrorCode(error);
  return false;
}

}  // namespace

bool CreateUniqueDirectory(std::string* path, int* error) {
  int last = 0;
  for (uint32_t n = 0; n < UNIQUE_DIRECTORY_LIMIT; ++n) {
    const std::string candidate = Numbered(*path, n, "");
    if (platform::MakeDirectory(candidate, DESTINATION_FOLDER_MODE, &last)) {
      *path = candidate;
      return true;
    }
    // Only a taken name is worth another number; a full disk or a missing parent would fail the
    // same way for each candidate.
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

void SplitExtension(const std::string& path, std::string* stem, std::string* extension) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "d.x/a" has no extension. A leading dot does
  // count, so "d/.rc" splits into "d/" and ".rc".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    *stem = path;
    extension->clear();
    return;
  }
  *stem = path.substr(0, dot);
  *extension = path.substr(dot);
}

bool CreateNumberedFile(std::string* path, int* error, platform::OutputFile* created) {
  std::string stem;
  std::string extension;
  SplitExtension(*path, &stem, &extension);
  int last = 0;
  for (uint32_t n = 0; n < NUMBERED_FILE_LIMIT; ++n) {
    const std::string candidate = Numbered(stem, n, extension);
    last = CreateEmptyFile(candidate, created);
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

bool CreateDestinationFile(std::string* outPath, const std::string& name, const std::string& rootDestination,
                           const std::optional<std::string>& folder, int* errorOut,
                           platform::OutputFile* created) {
  std::string path = folder ? *folder + "/" + name : rootDestination + name;
  int unused = 0;
  // Gives the helpers a valid place for the error even when the caller passes none.
  int& error = errorOut != nullptr ? *errorOut : unused;
  error = CreateEmptyFile(path, created);
  if (error == 0) {
    *outPath = path;
    return true;
  }
  if (CannotHold(error)) {
    return CreateInRoot(outPath, name, rootDestination, &error, created);
  }
  if (ClassifyOutputError(error) == OutputError::kExists) {
    if (CreateNumberedFile(&path, &error, created)) {
      *outPath = path;
      return true;
    }
    // The number adds four characters, so a name that just fitted can now be too long. The root
    // destination then gets its own try with the plain name first.
    if (CannotHold(error)) {
      return CreateInRoot(outPath, name, rootDestination, &error, created);
    }
  }
  LogErrorCode(error);
  return false;
}

std::string SetAsideIncomplete(const std::string& path) {
  const std::optional<uint64_t> size = platform::RegularFileSize(path);
  if (size && *size > 0) {
    const std::string target = path + INCOMPLETE_FILE_SUFFIX;
    std::string stem;
    std::string extension;
    SplitExtension(target, &stem, &extension);
    // n = 0 is the plain target and n = 1 to 1000 map to "_000" to "_999", hence the <= in the
    // condition. "a.txt" becomes "a.txt.incomplete", then "a.txt_000.incomplete".
    for (uint32_t n = 0; n <= NUMBERED_FILE_LIMIT; ++n) {
      const std::string candidate = n == 0 ? target : Numbered(stem, n - 1, extension);
      int error = 0;
      if (platform::RenameNoReplace(path, candidate, &error)) {
        return candidate;
      }
      if (ClassifyOutputError(error) != OutputError::kExists) {
        LogA2("cannot rename incomplete file %s: %d", path.c_str(), error);
        break;
      }
    }
  }
  int error = 0;
  // A path that is already gone needs no removal, so that error is not logged.
  if (!platform::RemoveFile(path, &error) && ClassifyOutputError(error) != OutputError::kPathNotFound) {
    LogA2("cannot remove incomplete file %s: %d", path.c_str(), error);
  }
  return {};
}

}  // namespace velmora
