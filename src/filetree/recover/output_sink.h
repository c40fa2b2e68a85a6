// Where recovered file content goes: the destination file itself, or the block framing
// of the EFS raw backup stream in front of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class IOutputSink {
 public:
  virtual ~IOutputSink() = default;
  // True only when every byte was taken.
  virtual bool Write(const uint8_t* bytes, size_t count) = 0;
  // `count` zeros as a hole where the sink can leave one; false when it cannot (nothing
  // was written then, and the zeros are to be written as bytes).
  virtual bool WriteHole(uint64_t /*count*/) { return false; }
};

}  // namespace velmora
