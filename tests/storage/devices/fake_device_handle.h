// A stand-in for an opened device: chosen geometry, length, READ CAPACITY answers and
// descriptor strings, with reads served from memory.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "platform/device_handle.h"

namespace velmora::test {

// The answers are public members, to be set before the handle is moved into a device. An optional
// left empty acts as a device that does not give that answer.
class FakeDeviceHandle : public platform::IDeviceHandle {
 public:
  std::vector<uint8_t> bytes;
  std::optional<uint64_t> length;
  std::optional<platform::DiskGeometry> geometry;
  uint32_t capacity[2] = {0, 0};
  std::optional<platform::DeviceDescriptor> descriptor;
  int capacityQueries = 0;

  bool ReadAt(void* buffer, size_t size, uint64_t offset) override {
    // Compares size with the bytes left instead of adding it to offset, so huge values cannot
    // wrap. With 10 bytes, offset 8 and size 3, 3 > 2 refuses the read and the buffer stays
    // untouched.
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::memcpy(buffer, bytes.data() + offset, size);
    return true;
  }
  int LastError() const override { return 0; }
  std::optional<uint64_t> GetLength() override { return length; }
  std::optional<platform::DiskGeometry> GetGeometry() override { return geometry; }
  uint32_t ReadCapacity(int target) override {
    // Counted before the target is checked, so queries for other targets, which get 0, count too.
    ++capacityQueries;
    return target == 0 || target == 1 ? capacity[target] : 0;
  }
  std::optional<platform::DeviceDescriptor> GetDescriptor() override { return descriptor; }
  bool IsRegularFile() const override { return false; }
};

}  // namespace velmora::test
