// Writing a command's JSON document to a file or, for "-", to standard output.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::cli {

// Whether `target` can be written, checked before any work so that a long scan does not end
// in "cannot write": "-" always passes; a file must be creatable (or an existing file
// writable) and not a folder. Nothing is left behind by the check. False after saying why.
bool CheckJsonTarget(const std::string& target);

// False (after saying why on standard error) when the file or standard output cannot be
// written.
bool WriteJson(const std::string& target, const nlohmann::ordered_json& json);

// Flushes standard output; false (after saying why) when what was printed did not all
// reach it, as with a full disk or a closed pipe.
bool FlushStandardOutput();

}  // namespace velmora::cli
