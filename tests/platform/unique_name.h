// Names that no other test run uses at the same time.
#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace velmora::test {

inline std::string UniqueName(const std::string& prefix) {
  std::random_device device;
  std::ostringstream out;
  out << prefix << "-" << std::hex << device() << device();
  return out.str();
}

}  // namespace velmora::test
