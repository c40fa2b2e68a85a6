// The disk inside an image container, read through the library made for that container.
// Every kind (evidence files, virtual disks, split raw images) derives from this one class,
// which holds what they share: the bound of the disk inside, one lock, and the rule that a
// read the container cannot answer (a missing segment, a chunk that fails its checksum or
// does not decompress) is a failed read of those sectors, as a bad sector on a disk is, never
// a failure of the whole source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/devices/container_kind.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class CContainerDev : public IStorageDev {
 public:
  // Reads sectors of the disk inside. A request starting at or after the end fails; one that
  // runs past the end is shortened, as a disk's is.
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override { return sectorCount_; }
  int GetDeviceType() override { return DEV_DISK; }

  ContainerKind GetKind() const { return kind_; }
  // Size of the disk inside in bytes (a size that is not a whole number of sectors is read up
  // to its last whole sector).
  int64_t GetMediaBytes() const { return mediaBytes_; }
  // The files the container is made of (segments, extents, parents, pieces).
  const std::vector<std::string>& GetFiles() const { return files_; }

 protected:
  CContainerDev(ContainerKind kind, int64_t mediaBytes, std::vector<std::string> files);

  // Reads `length` bytes of the disk inside at byte `offset`; the range lies inside the disk.
  // False when the container cannot deliver every byte of it. Called under the lock.
  virtual bool ReadBytes(void* buffer, size_t length, uint64_t offset) = 0;

 private:
  ContainerKind kind_;
  int64_t mediaBytes_;
  int64_t sectorCount_;
  std::vector<std::string> files_;
  // The libraries keep a file position and caches per handle: one reader at a time.
  std::mutex lock_;
};

// A library's error backtrace ("function: message." per line, innermost first) as a reason for
// a person: the innermost message, which names what is wrong with the file, and the step it
// broke ("unsupported signature; unable to read dynamic disk header").
std::string LibraryErrorText(const std::string& backtrace);

// What opening a container gives: the device, or the reason it cannot be read at all.
struct ContainerOpen {
  std::unique_ptr<CContainerDev> device;
  std::string error;
};

}  // namespace velmora
