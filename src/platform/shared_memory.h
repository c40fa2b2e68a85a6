// A named block of memory that two processes of the same user map together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::platform {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Maps `size` bytes of the object named `name`. The object lives as "/NAME-UID", so two
  // users never meet. `create` makes the object when it is missing (a stale object of the
  // same user is reused) and removes its name again on Close; attaching needs an object of
  // at least `size` bytes. Objects owned by another user are refused. False on any failure.
  bool Open(const std::string& name, size_t size, bool create);
  void Close();

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool IsOpen() const { return data_ != nullptr; }

  // "/NAME-UID" for the calling user.
  static std::string ObjectName(const std::string& name);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string objectName_;
  bool created_ = false;
};

}  // namespace velmora::platform
