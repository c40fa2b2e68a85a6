// Writing a command's JSON document to a file or, for "-", to standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::cli {

// Whether `target` can be written, checked before any work so that a long scan does not end
// in "cannot write": "-" always passes; a file must be creatable (or an existing file
// writable) and not a folder. Nothing is left behind by the check. False after saying why.
bool CheckJsonTarget(const std::string& target);

// False (after saying why on standard error) when the file or standard output cannot be
// written.
bool WriteJson(const std::string& target, const nlohmann::ordered_json& json);

// One member of a JSON object written as it goes: a value, or (when `write` is set) a writer
// that prints the value itself, nested one level deep, so that a large one (the tree of a
// card of millions of files) is never held whole. `write` returns false when it failed.
struct StreamedMember {
  std::string key;
  nlohmann::ordered_json value;
  std::function<bool(std::FILE*)> write;
};

// The object of `members`, laid out as WriteJson lays it out, written member by member to
// the file or standard output. False after saying why when it could not be written.
bool WriteJsonStreamed(const std::string& target, const std::vector<StreamedMember>& members);

// Flushes standard output; false (after saying why) when what was printed did not all
// reach it, as with a full disk or a closed pipe.
bool FlushStandardOutput();

}  // namespace velmora::cli
