// A GNU ddrescue map file (mapfile): what of a source has been copied into its rescue image,
// byte by byte. The text format (docs/formats/ddrescue_map.md):
//   # comment lines
//   current_pos  current_status  [current_pass]      the status line
//   pos  size  status                                 one line per block
// Numbers are C integers (0x.. hexadecimal, 0.. octal, else decimal). The blocks follow one
// another without gaps or overlaps; a block status is '?' non-tried, '*' non-trimmed, '/'
// non-scraped, '-' bad sector, '+' rescued. What lies before the first block or after the
// last one has not been tried.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/devices/unreadable_map.h"

namespace velmora {

inline constexpr char MAP_NON_TRIED = '?';
inline constexpr char MAP_NON_TRIMMED = '*';
inline constexpr char MAP_NON_SCRAPED = '/';
inline constexpr char MAP_BAD_SECTOR = '-';
inline constexpr char MAP_RESCUED = '+';

struct MapBlock {
  int64_t pos = 0;
  int64_t size = 0;
  char status = MAP_NON_TRIED;
  bool operator==(const MapBlock&) const = default;
};

struct DdrescueMapParse;

class CDdrescueMap {
 public:
  // A map of `size` bytes, none of them tried.
  explicit CDdrescueMap(int64_t size = 0);

  // Reads the text of a map file. Any line that is not a comment, the status line or a
  // well-formed block, a block that does not follow the one before, or a number that
  // overflows refuses the whole map.
  static DdrescueMapParse Parse(std::string_view text);

  // Gives [pos, pos + size) the block status `status`; the map grows when it passes its end.
  void Set(int64_t pos, int64_t size, char status);
  // Makes the map reach `size` bytes, the added part not tried.
  void ExtendTo(int64_t size);
  // Where the last block ends (0 for an empty map).
  int64_t Extent() const;
  std::vector<MapBlock> Blocks() const;
  // Bytes whose status is `status`.
  int64_t Bytes(char status) const;
  // Where the last rescued block ends (0 when nothing is rescued).
  int64_t RescuedEnd() const;

  // The sectors of [start, start + count) (of `sectorSize` bytes) that hold at least one
  // byte whose status is `status` (or, with `matching` false, any other status), as
  // ordered, merged ranges.
  std::vector<SectorRange> SectorRanges(int64_t start, int64_t count, int64_t sectorSize, char status,
                                        bool matching) const;

  // The status line.
  int64_t currentPos = 0;
  char currentStatus = MAP_NON_TRIED;
  int currentPass = 1;

  // The text of the map: `comments` (each written after "# "), the status line and the blocks.
  std::string Format(const std::vector<std::string>& comments) const;

 private:
  struct Extent_ {
    int64_t end;
    char status;
  };
  // Splits the block that holds `pos` so that one starts there.
  void SplitAt(int64_t pos);
  void MergeAround(int64_t pos);

  std::map<int64_t, Extent_> blocks_;  // pos -> (end, status); contiguous from 0
};

struct DdrescueMapParse {
  std::optional<CDdrescueMap> map;
  // On failure: "line N: what is wrong there" (or what is missing).
  std::string error;
};

bool IsMapBlockStatus(char c);
bool IsMapCurrentStatus(char c);

}  // namespace velmora
