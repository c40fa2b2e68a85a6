// The rescue image and its map as files: an image written at any offset, left sparse where
// nothing is written, and a small text file replaced whole through a temporary name, so
// that a reader (or a run killed half way) sees either the old or the new content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::platform {

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Creates `path` as a new empty file (never over an existing name, never through a
  // symlink); EEXIST in LastError() when the name is taken.
  bool CreateNew(const std::string& path);
  // Opens an existing regular file for reading and writing without cutting it; a symlink,
  // folder or device fails.
  bool OpenExisting(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes all bytes at `offset`; false on any failure (ENOSPC when the file system is full).
  bool WriteAt(uint64_t offset, const void* bytes, size_t count);
  // Reads `count` bytes at `offset`; bytes past the end of the file read as zeros.
  bool ReadAt(uint64_t offset, void* bytes, size_t count);
  // The file's length now.
  std::optional<uint64_t> Size();
  // Makes the file at least `size` bytes long; what is added is a hole.
  bool ExtendTo(uint64_t size);
  // Makes the written data durable (fdatasync).
  bool Sync();
  // False when closing reported an error (a delayed write failure).
  bool Close();

  // errno of the last failure.
  int LastError() const { return lastError_; }
  // Device and inode of the open file, to tell whether two names are one file.
  bool Identity(uint64_t* device, uint64_t* inode) const;

 private:
  bool Fail(int error);

  int fd_ = -1;
  int lastError_ = 0;
};

// Replaces the content of `path` with `text`: written to a temporary name beside it, made
// durable and renamed over `path`. A symlink at `path` is replaced, never followed. On
// failure stores errno in `error` and leaves `path` as it was.
bool ReplaceFileContent(const std::string& path, const std::string& text, int* error);

// The content of the regular file `path` (not through a symlink) when it is at most
// `limit` bytes; nullopt with errno in `error` otherwise (EFBIG when longer).
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit, int* error);

// Whether `path` names an existing regular file, and its device and inode (following
// symlinks, since the user may name the file through one).
bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode);

}  // namespace velmora::platform
