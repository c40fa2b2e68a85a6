#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// Another user could have made an object under our name in the shared /dev/shm; such an
// object, or one too small to back the whole mapping (touching past its end raises
// SIGBUS), is not used.
bool PrepareObject(int fd, size_t size, bool create) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) >= size) {
    return true;
  }
  return create && ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace

SharedMemory::~SharedMemory() { Close(); }

std::string SharedMemory::ObjectName(const std::string& name) {
  return "/" + name + "-" + std::to_string(getuid());
}

bool SharedMemory::Open(const std::string& name, size_t size, bool create) {
  Close();
  if (size == 0) {
    return false;
  }
  std::string objectName = ObjectName(name);
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = shm_open(objectName.c_str(), flags, 0600);
  if (fd < 0) {
    return false;
  }
  void* view = MAP_FAILED;
  if (PrepareObject(fd, size, create)) {
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (view == MAP_FAILED) {
    return false;
  }
  data_ = static_cast<uint8_t*>(view);
  size_ = size;
  objectName_ = std::move(objectName);
  created_ = create;
  return true;
}

void SharedMemory::Close() {
  if (data_ != nullptr) {
    munmap(data_, size_);
  }
  if (created_) {
    // Mappings that others still hold stay valid; only the name goes.
    shm_unlink(objectName_.c_str());
  }
  data_ = nullptr;
  size_ = 0;
  objectName_.clear();
  created_ = false;
}

}  // namespace velmora::platform
