/*
 * Writes JSON either whole or member by member, to a file or standard output, with the same
 * two-space layout. The target check is meant to run before long work, and the writers open the
 * target afresh later. Standard output is flushed at the end of a write, because buffered text can
 * still fail to arrive.
 */
#include "cli/json_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace velmora::cli {

bool CheckJsonTarget(const std::string& target) {
  if (target == "-") return true;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (target.empty()) {
    std::fprintf(stderr, "velmora: --json names no file; give a file name or '-' for standard output\n");
    return false;
  }
  if (fs::is_directory(target, ec)) {
    std::fprintf(stderr, "velmora: cannot write %s: it is a folder\n", target.c_str());
    return false;
  }
  // Must be asked before the probe, which creates a missing file; only a file the probe made is
  // removed again.
  const bool existed = fs::exists(target, ec);
  errno = 0;
  // Append mode tests writing without cutting off what an existing file holds.
  std::ofstream probe(target, std::ios::app);
  const int error = errno;
  if (!probe) {
    std::fprintf(stderr, "velmora: cannot write %s: %s\n", target.c_str(),
                 std::strerror(error != 0 ? error : EIO));
    return false;
  }
  probe.close();
  if (!existed) fs::remove(target, ec);
  return true;
}

bool WriteJson(const std::string& target, const nlohmann::ordered_json& json) {
  // Names from a disk may hold bytes that are not UTF-8; replace them rather than fail.
  const std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (target == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return FlushStandardOutput();
  }
  errno = 0;
  std::ofstream out(target, std::ios::trunc);
  out << text << '\n';
  // Closed before the test, so that a failure while flushing the last buffered bytes is seen too.
  out.close();
  if (!out) {
    std::fprintf(stderr, "velmora: cannot write %s: %s\n", target.c_str(),
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  return true;
}

namespace {

// `value` as dump(2) prints it one level deep: its lines after the first indented by two.
std::string NestedDump(const nlohmann::ordered_json& value) {
  const std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  // dump escapes newlines inside strings, so each one met here is layout. The member line of {"a":
  // 1} goes from two to four spaces, and its closing brace from none to two.
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += "  ";
  }
  return out;
}

bool WriteMembers(std::FILE* out, const std::vector<StreamedMember>& members) {
  std::fputc('{', out);
  bool first = true;
  for (const StreamedMember& member : members) {
    std::fputs(first ? "\n  " : ",\n  ", out);
    first = false;
    // Dumping the key adds its quotes and escapes.
    std::fprintf(out, "%s: ", nlohmann::ordered_json(member.key).dump().c_str());
    if (member.write) {
      if (!member.write(out)) return false;
    } else {
      const std::string text = NestedDump(member.value);
      std::fwrite(text.data(), 1, text.size(), out);
    }
    if (std::ferror(out) != 0) return false;
  }
  // With no members the brace closes at once, giving "{}" as dump does for an empty object.
  std::fputs(first ? "}\n" : "\n}\n", out);
  return std::ferror(out) == 0;
}

}  // namespace

bool WriteJsonStreamed(const std::string& target, const std::vector<StreamedMember>& members) {
  if (target == "-") return WriteMembers(stdout, members) && FlushStandardOutput();
  errno = 0;
  std::FILE* out = std::fopen(target.c_str(), "w");
  int error = errno;
  bool ok = out != nullptr && WriteMembers(out, members);
  if (out != nullptr) {
    if (!ok && error == 0) error = errno;
    // A failed close counts as a failed write, but replaces the error only when all went well
    // before, so the first cause is the one reported.
    if (std::fclose(out) != 0 && ok) {
      ok = false;
      error = errno;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "velmora: cannot write %s: %s\n", target.c_str(),
                 std::strerror(error != 0 ? error : EIO));
  }
  return ok;
}

bool FlushStandardOutput() {
  // The message appears once per process, while later calls still return false as long as the
  // stream's error flag is set.
  static bool reported = false;
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno != 0 ? errno : EIO;
  if (!reported) std::fprintf(stderr, "velmora: cannot write to standard output: %s\n", std::strerror(error));
  reported = true;
  return false;
}

}  // namespace velmora::cli
