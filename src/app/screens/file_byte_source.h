// A recovered file's bytes read where they lie, at any offset, without copying the file:
// what a video decoder needs to read the first frame and the index of a large clip. The
// reads go to the scanned device (the rescue reader when the source is one), cluster run by
// cluster run; sectors that cannot be read come back as zeros and mark the bytes damaged.
#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filetree/file_node.h"

namespace velmora {

class IStorageDev;

// Random access to the bytes of one file.
class IFileByteSource {
 public:
  IFileByteSource() = default;
  virtual ~IFileByteSource() = default;
  IFileByteSource(const IFileByteSource&) = delete;
  IFileByteSource& operator=(const IFileByteSource&) = delete;

  virtual uint64_t Size() const = 0;
  // Copies up to `count` bytes at `offset` into `buffer`; the count copied (0 at or past the
  // end), or -1 when the bytes cannot be read at all.
  virtual int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

// The bytes of a file on disk (a copy already made, or a clip in a test).
class PathByteSource : public IFileByteSource {
 public:
  // False when the file cannot be opened.
  bool Open(const QString& path);
  uint64_t Size() const override;
  int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t count) override;

 private:
  QFile file_;
};

// The bytes of a scanned file along its cluster runs. Only plain files are read this way:
// data kept inside an NTFS record, compressed or encrypted files need the recovery writer.
class NodeByteSource : public IFileByteSource {
 public:
  // Null when the node is no plain file with runs on a volume. `device` and `node` must
  // outlive the source.
  static std::unique_ptr<NodeByteSource> Open(IStorageDev* device, CFileNode* node);

  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t count) override;
  // Whether any byte read so far came from a sector that could not be read.
  bool Damaged() const { return damaged_; }

 private:
  // One run placed in the file: bytes [fileOffset, fileOffset + bytes) lie from `sector`
  // on (-1: a sparse run, or one that points nowhere, read as zeros).
  struct Piece {
    uint64_t fileOffset = 0;
    uint64_t bytes = 0;
    int64_t sector = -1;
  };
  NodeByteSource(IStorageDev* device, uint64_t size, std::vector<Piece> pieces)
      : device_(device), size_(size), pieces_(std::move(pieces)) {}
  // Reads `count` bytes at `skip` bytes into the piece; false when sectors failed.
  bool ReadPiece(const Piece& piece, uint64_t skip, uint8_t* buffer, size_t count);

  IStorageDev* device_;
  uint64_t size_;
  std::vector<Piece> pieces_;
  std::vector<uint8_t> sectors_;
  bool damaged_ = false;
};

}  // namespace velmora
