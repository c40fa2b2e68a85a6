// Creating destination folders and files without ever overwriting or following what is
// already there: a taken name gets a numbered variant instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/output_file.h"

namespace velmora {

// Numbered folders stop here: a destination that holds this many variants of one name is
// not worth searching further.
inline constexpr uint32_t UNIQUE_DIRECTORY_LIMIT = 1000000;
// Numbered files: "_000" to "_999".
inline constexpr uint32_t NUMBERED_FILE_LIMIT = 1000;
inline constexpr uint32_t DESTINATION_FOLDER_MODE = 0755;

// Tries "%s_%03d" for 0, 1, 2 ... while the name is taken; on success `path` becomes the
// created folder. Any error other than "exists" gives up, and so does reaching
// UNIQUE_DIRECTORY_LIMIT. On failure `*error` (when given) holds the last errno.
bool CreateUniqueDirectory(std::string* path, int* error = nullptr);

// Creates `path`, or its numbered variant when the name is taken.
bool CreateFolder(std::string* path, int* error = nullptr);

// Splits a path at the last dot of its last component: "d/a.txt" -> "d/a", ".txt";
// "d/a" -> "d/a", "".
void SplitExtension(const std::string& path, std::string* stem, std::string* extension);

// Creates the first free "%s_%03d%s" (stem, n, extension) for n = 0 to 999 as a new empty
// file and stores it in `path`. On failure `*error` holds the errno that stopped it
// (EEXIST when all 1000 names are taken). When `created` is given, the new file is left
// open in it.
bool CreateNumberedFile(std::string* path, int* error, platform::OutputFile* created = nullptr);

// Creates the empty destination file `name` in `folder` (or, without one, in
// `rootDestination`, which ends with "/"), following the writer's fallbacks: a folder
// that cannot hold it (missing path, name too long) sends it to the root destination; a
// taken name gets a numbered variant. On success `outPath` is the created file; on failure
// `*error` (when given) holds the errno that stopped it. When `created` is given, the new
// file is left open in it, so that the writer fills it without opening it again.
bool CreateDestinationFile(std::string* outPath, const std::string& name, const std::string& rootDestination,
                           const std::optional<std::string>& folder, int* error = nullptr,
                           platform::OutputFile* created = nullptr);

// A file is written under a hidden temporary name in the folder it is saved into,
// ".velmora-PID-N.part", and gets its real name by a rename only once it is whole and
// closed: a save killed part way (power cut, OOM killer, SIGKILL) leaves at most such
// names, never a cut file under a real name. The rename is atomic within the folder's file
// system; nothing is synced, so a power cut may still lose the newest files' data, but a
// kill of the process cannot.
inline constexpr const char* PARTIAL_FILE_PREFIX = ".velmora-";
inline constexpr const char* PARTIAL_FILE_SUFFIX = ".part";

// True for a name (the last path component) of the form the writer gives files it is
// still writing.
bool IsPartialFileName(const std::string& name);

// Creates a new empty file under a temporary name in `folder` (or, without one or when it
// cannot hold a new file, in `rootDestination`, which ends with "/"), left open in
// `created`. On success `outPath` is its path; on failure `*error` holds the errno.
bool CreatePartialFile(std::string* outPath, const std::string& rootDestination,
                       const std::optional<std::string>& folder, int* error, platform::OutputFile* created);

// Gives the whole, closed file `partial` the name `name` in `folder`, with the fallbacks of
// CreateDestinationFile (the root destination when the folder cannot hold the name, a
// numbered variant when it is taken); nothing that exists is ever replaced. On success
// `outPath` is the file's final path; on failure `partial` is left as it is and `*error`
// holds the errno.
bool PublishPartialFile(const std::string& partial, std::string* outPath, const std::string& name,
                        const std::string& rootDestination, const std::optional<std::string>& folder,
                        int* error);

// A file that could not be written whole must not keep its real name. When it holds
// anything it becomes "<path>.incomplete" (or "<path>_000.incomplete" ... when that is
// taken), which is returned; an empty one, or one that cannot be renamed, is removed and
// "" is returned.
std::string SetAsideIncomplete(const std::string& path);
// The same for a file still under its temporary name `partial`: what it holds is kept as
// "<realPath>.incomplete" (numbered when taken).
std::string SetAsideIncomplete(const std::string& partial, const std::string& realPath);

}  // namespace velmora
