/*
 * Keeps the copy status of a source as blocks in an ordered map, keyed by start position. The
 * blocks run from 0 without gaps, and neighbours differ in status. Parse checks the text line by
 * line and stores its blocks through Set, which extends the map, splits at both edges, replaces
 * what lies between and merges equal neighbours. The queries and Format walk the blocks in order
 * and rely on that shape.
 */
#include "storage/devices/ddrescue_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace velmora {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One number as ddrescue writes and reads it (strtoll with base 0): "0x" hexadecimal, a
// leading "0" octal, otherwise decimal; no sign, nothing after it.
std::optional<int64_t> ParseNumber(std::string_view text) {
  int base = 10;
  // A lone "0" is too short for either prefix and reads as decimal zero, while "010" gives 8. A
  // bare "0x" falls to the octal branch, where 'x' is no digit, and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= base) return std::nullopt;
    // Tests before multiplying, since signed overflow is undefined. In decimal, 922337203685477580
    // may be followed by 7, which gives the largest int64_t; with 8 the limit drops to
    // 922337203685477579 and the number is refused.
    if (value > (kMax - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // After trailing blanks nothing is left to take, so i equals from and no empty field is added.
    if (i > from) out.push_back(line.substr(from, i - from));
  }
  return out;
}

DdrescueMapParse Refuse(size_t line, const std::string& what) {
  return {std::nullopt, "line " + std::to_string(line) + ": " + what};
}

std::string Quoted(std::string_view field) {
  std::string out = "'";
  // At most 40 characters are quoted and unprintable ones become '?', so a binary file still gives
  // a short, one-line error.
  for (const char c : field.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out + (field.size() > 40 ? "...'" : "'");
}

}  // namespace

bool IsMapBlockStatus(char c) {
  return c == MAP_NON_TRIED || c == MAP_NON_TRIMMED || c == MAP_NON_SCRAPED || c == MAP_BAD_SECTOR ||
         c == MAP_RESCUED;
}

// The status line also names the phases of a run that the blocks do not: 'F' filling, 'G'
// generating an approximate map.
bool IsMapCurrentStatus(char c) { return IsMapBlockStatus(c) || c == 'F' || c == 'G'; }

CDdrescueMap::CDdrescueMap(int64_t size) { ExtendTo(size); }

DdrescueMapParse CDdrescueMap::Parse(std::string_view text) {
  CDdrescueMap map;
  bool haveStatus = false;
  std::optional<int64_t> nextPos;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline has already been taken whole by substr, and the rest of the
    // text is dropped to end the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // '#' starts a comment, at the start of a line or after the fields.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto fields = Fields(line);
    if (fields.empty()) continue;
    // The first line that has fields must be the status line; each later one is read as a block.
    if (!haveStatus) {
      if (fields.size() < 2 || fields.size() > 3)
        return Refuse(lineNumber, "the status line needs a position, a status and a pass");
      const auto pos = ParseNumber(fields[0]);
      if (!pos) return Refuse(lineNumber, "the position " + Quoted(fields[0]) + " is not a number");
      if (fields[1].size() != 1 || !IsMapCurrentStatus(fields[1][0]))
        return Refuse(lineNumber, "the status " + Quoted(fields[1]) + " is not one of ?*/-FG+");
      int pass = 1;
      if (fields.size() == 3) {
        const auto value = ParseNumber(fields[2]);
        if (!value || *value < 1 || *value > 1000)
          return Refuse(lineNumber, "the pass " + Quoted(fields[2]) + " is not a pass number");
        pass = static_cast<int>(*value);
      }
      map.currentPos = *pos;
      map.currentStatus = fields[1][0];
      map.currentPass = pass;
      haveStatus = true;
      continue;
    }
    if (fields.size() != 3) return Refuse(lineNumber, "a block line needs a position, a size and a status");
    const auto pos = ParseNumber(fields[0]);
    if (!pos) return Refuse(lineNumber, "the position " + Quoted(fields[0]) + " is not a number");
    const auto size = ParseNumber(fields[1]);
    if (!size) return Refuse(lineNumber, "the size " + Quoted(fields[1]) + " is not a number");
    // ParseNumber gives no negative values, so this subtraction cannot overflow, and passing it
    // makes pos + size below fit.
    if (*size > kMax - *pos) return Refuse(lineNumber, "the block ends past the largest position");
    if (fields[2].size() != 1 || !IsMapBlockStatus(fields[2][0]))
      return Refuse(lineNumber, "the status " + Quoted(fields[2]) + " is not one of ?*/-+");
    // The first block may start anywhere, because nextPos is still empty. If it starts at 100, Set
    // fills the bytes from 0 to 100 as non-tried.
    if (nextPos && *pos != *nextPos)
      return Refuse(lineNumber,
                    "the block does not start where the one before ends (blocks must follow "
                    "one another)");
    nextPos = *pos + *size;
    // An empty block must still follow the one before, but it leaves the map unchanged.
    if (*size > 0) map.Set(*pos, *size, fields[2][0]);
  }
  if (!haveStatus) return {std::nullopt, "line " + std::to_string(lineNumber + 1) + ": no status line"};
  return {std::move(map), {}};
}

int64_t CDdrescueMap::Extent() const { return blocks_.empty() ? 0 : blocks_.rbegin()->second.end; }

void CDdrescueMap::ExtendTo(int64_t size) {
  const int64_t end = Extent();
  if (size <= end) return;
  // On an empty map, end is 0, so the first block starts at 0 and the blocks stay contiguous. A
  // size at or below the present extent, negative ones included, has already returned: the map
  // never shrinks.
  blocks_.emplace(end, Extent_{size, MAP_NON_TRIED});
  MergeAround(end);
}

void CDdrescueMap::SplitAt(int64_t pos) {
  // upper_bound finds the first block that starts after pos, so the block before it is the only
  // one that can hold pos.
  auto it = blocks_.upper_bound(pos);
  if (it == blocks_.begin()) return;
  --it;
  // Nothing to split when a block already starts at pos or when pos lies at or past the end of the
  // map.
  if (it->first == pos || it->second.end <= pos) return;
  const Extent_ tail = it->second;
  it->second.end = pos;
  blocks_.emplace(pos, tail);
}

void CDdrescueMap::MergeAround(int64_t pos) {
  auto it = blocks_.find(pos);
  if (it == blocks_.end()) return;
  if (it != blocks_.begin()) {
    auto before = std::prev(it);
    if (before->second.status == it->second.status && before->second.end == it->first) {
      before->second.end = it->second.end;
      blocks_.erase(it);
      // The block at pos is gone, so the grown earlier block takes its place for the test against
      // the next one. Three blocks of equal status thus become one.
      it = before;
    }
  }
  auto after = std::next(it);
  if (after != blocks_.end() && after->second.status == it->second.status && after->first == it->second.end) {
    it->second.end = after->second.end;
    blocks_.erase(after);
  }
}

void CDdrescueMap::Set(int64_t pos, int64_t size, char status) {
  if (pos < 0 || size <= 0 || size > kMax - pos) return;
  const int64_t end = pos + size;
  // The map is extended first so that there are blocks to split, and both splits come before the
  // erase so that it removes whole blocks only. Setting [4, 6) to '+' in a non-tried map of 10
  // bytes splits it into [0, 4), [4, 6) and [6, 10), then replaces the middle one.
  ExtendTo(end);
  SplitAt(pos);
  SplitAt(end);
  blocks_.erase(blocks_.lower_bound(pos), blocks_.lower_bound(end));
  blocks_.emplace(pos, Extent_{end, status});
  MergeAround(pos);
}

std::vector<MapBlock> CDdrescueMap::Blocks() const {
  std::vector<MapBlock> out;
  out.reserve(blocks_.size());
  for (const auto& [pos, extent] : blocks_) out.push_back({pos, extent.end - pos, extent.status});
  return out;
}

int64_t CDdrescueMap::Bytes(char status) const {
  int64_t total = 0;
  for (const auto& [pos, extent] : blocks_) {
    if (extent.status == status) total += extent.end - pos;
  }
  return total;
}

int64_t CDdrescueMap::RescuedEnd() const {
  // Blocks are in ascending order, so the first rescued one met from the back ends last.
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
    if (it->second.status == MAP_RESCUED) return it->second.end;
  }
  return 0;
}

std::vector<SectorRange> CDdrescueMap::SectorRanges(int64_t start, int64_t count, int64_t sectorSize,
                                                    char status, bool matching) const {
  std::vector<SectorRange> out;
  // The last test keeps (start + count) * sectorSize within int64_t; a request that fails it gets
  // an empty list.
  if (start < 0 || count <= 0 || sectorSize <= 0 || count > kMax / sectorSize - start) return out;
  const int64_t from = start * sectorSize;
  const int64_t to = (start + count) * sectorSize;
  auto add = [&](int64_t low, int64_t high) {
    // Bytes to the sectors that hold them.
    const int64_t first = std::max(start, low / sectorSize);
    // The start is rounded down and the end up. With 512-byte sectors, bytes [600, 1100) give
    // first 1 and last 3, that is sectors 1 and 2.
    const int64_t last = std::min(start + count, (high + sectorSize - 1) / sectorSize);
    if (first >= last) return;
    // Two blocks can share a sector, so a new range may overlap the last one or touch it. Ranges
    // arrive in ascending order, so comparing with the last one is enough.
    if (!out.empty() && out.back().start + out.back().count >= first) {
      out.back().count = std::max(out.back().start + out.back().count, last) - out.back().start;
    } else {
      out.push_back({first, last - first});
    }
  };
  // Steps back to the block that holds from, which usually starts before it.
  auto it = blocks_.upper_bound(from);
  if (it != blocks_.begin()) --it;
  for (; it != blocks_.end() && it->first < to; ++it) {
    if ((it->second.status == status) == matching)
      add(std::max(from, it->first), std::min(to, it->second.end));
  }
  // Past the map's end nothing was tried.
  if ((status == MAP_NON_TRIED) == matching && Extent() < to) add(std::max(from, Extent()), to);
  return out;
}

// Set has merged equal neighbours, so a map that was read can come out with fewer block lines than
// it had, yet with the same status for each byte.
std::string CDdrescueMap::Format(const std::vector<std::string>& comments) const {
  std::string out;
  char line[128];
  for (const auto& comment : comments) {
    // A comment is one line whatever it quotes: a path with a line break must not add a
    // block line of its own.
    out += "# ";
    // Without the cast, a signed char above 0x7f would be negative and count as a control
    // character, turning the UTF-8 bytes of a path into '?'.
    for (const char c : comment) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    out += "\n";
  }
  out += "# current_pos  current_status  current_pass\n";
  std::snprintf(line, sizeof line, "0x%08" PRIX64 "     %c               %d\n",
                static_cast<uint64_t>(currentPos), currentStatus, currentPass);
  out += line;
  out += "#      pos        size  status\n";
  for (const auto& [pos, extent] : blocks_) {
    std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n", static_cast<uint64_t>(pos),
                  static_cast<uint64_t>(extent.end - pos), extent.status);
    out += line;
  }
  return out;
}

}  // namespace velmora
