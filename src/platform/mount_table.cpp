/*
 * Turns the kernel's mount list into entries and finds the one a path lives on. Text goes line by
 * line to a parser that cuts fields at spaces first and undoes the octal escapes afterwards, so an
 * escaped space cannot split a path. Lines that fail to parse drop out without stopping the rest.
 * The lookup then compares whole path components and prefers the deepest match.
 */
#include "platform/mount_table.h"

#include <fstream>
#include <sstream>

namespace velmora::platform {
namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    // Runs of spaces give no empty fields. The views point into the caller's line and must not
    // outlive its text.
    if (stop > at) fields.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return fields;
}

bool ParseNumber(std::string_view text, uint32_t* out) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so the range check
  // after the loop can be relied on.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool ParseDeviceNumber(std::string_view text, uint32_t* major, uint32_t* minor) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, colon), major) && ParseNumber(text.substr(colon + 1), minor);
}

bool HasOption(std::string_view options, std::string_view wanted) {
  size_t at = 0;
  // Whole items are compared, so "errors=remount-ro" does not count as "ro". After the last item
  // `at` becomes size + 1, which ends the loop.
  while (at <= options.size()) {
    const size_t end = options.find(',', at);
    const size_t stop = end == std::string_view::npos ? options.size() : end;
    if (options.substr(at, stop - at) == wanted) return true;
    at = stop + 1;
  }
  return false;
}

// Fields (1) to (6) come first, then optional fields up to the "-", then three more.
bool ParseLine(std::string_view line, MountEntry* entry) {
  const std::vector<std::string_view> fields = SplitFields(line);
  // Starting at index 6 means that a line passing the length check below has at least nine fields,
  // so the fixed indexes 2 to 5 exist.
  size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // The type and the source must follow the separator; the superblock options may be cut.
  if (separator + 2 >= fields.size()) return false;
  if (!ParseDeviceNumber(fields[2], &entry->major, &entry->minor)) return false;
  entry->root = UnescapeMountField(fields[3]);
  entry->mountPoint = UnescapeMountField(fields[4]);
  entry->mountOptions = std::string(fields[5]);
  entry->fsType = UnescapeMountField(fields[separator + 1]);
  entry->source = UnescapeMountField(fields[separator + 2]);
  entry->superOptions = separator + 3 < fields.size() ? std::string(fields[separator + 3]) : std::string();
  return true;
}

// "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not "/mnt/ab"; "/" holds every absolute path.
bool Holds(std::string_view mountPoint, std::string_view path) {
  if (path.substr(0, mountPoint.size()) != mountPoint) return false;
  if (path.size() == mountPoint.size() || mountPoint == "/") return true;
  return !mountPoint.empty() && path[mountPoint.size()] == '/';
}

}  // namespace

bool MountEntry::IsReadOnly() const { return HasOption(mountOptions, "ro") || HasOption(superOptions, "ro"); }

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i > 3 && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space. The mask cuts values above \377 to one byte.
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value & 0xFF));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    MountEntry entry;
    if (ParseLine(text.substr(at, stop - at), &entry)) mounts.push_back(std::move(entry));
    at = stop + 1;
  }
  return mounts;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

const MountEntry* FindMountHolding(const std::vector<MountEntry>& mounts, std::string_view absolutePath) {
  const MountEntry* best = nullptr;
  for (const MountEntry& entry : mounts) {
    if (!Holds(entry.mountPoint, absolutePath)) continue;
    // For "/mnt/a/b", "/mnt/a" beats "/mnt" and "/"; on equal length >= lets the later entry win.
    // The result points into `mounts`, so it lasts only while that vector is unchanged.
    if (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size()) best = &entry;
  }
  return best;
}

}  // namespace velmora::platform
