// Writing a command's JSON document to a file or, for "-", to standard output.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::cli {

// False (after saying why on standard error) when the file cannot be written.
bool WriteJson(const std::string& target, const nlohmann::ordered_json& json);

}  // namespace velmora::cli
