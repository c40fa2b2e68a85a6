#include "cli/json_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace velmora::cli {

bool WriteJson(const std::string& target, const nlohmann::ordered_json& json) {
  // Names from a disk may hold bytes that are not UTF-8; replace them rather than fail.
  const std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (target == "-") {
    std::cout << text << std::endl;
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(target, std::ios::trunc);
  out << text << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "velmora: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace velmora::cli
