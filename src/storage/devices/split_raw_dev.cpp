#include "storage/devices/split_raw_dev.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/block_devices.h"
#include "platform/device_handle.h"
#include "platform/errno_text.h"

namespace velmora {
namespace {

// Pieces beyond a missing one are looked for this far on before the set is taken to end.
constexpr int MAX_MISSING_RUN = 16;
// No split image has more pieces than this; it also bounds the search.
constexpr int MAX_PIECES = 100000;

// How the pieces of one set are named: a base, then a suffix of `width` digits or letters.
struct SplitNaming {
  std::string base;  // up to and including the last '.'
  size_t width = 0;
  bool digits = true;
};

std::optional<SplitNaming> NamingOf(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
  const std::string suffix = path.substr(dot + 1);
  if (suffix.size() < 2 || suffix.size() > 6) return std::nullopt;
  SplitNaming naming{path.substr(0, dot + 1), suffix.size(), true};
  if (std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) return naming;
  if (std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    naming.digits = false;
    return naming;
  }
  return std::nullopt;
}

// The name of piece `index` (0 = "00.." or "aa.."); empty past the last name of the width.
std::string PieceName(const SplitNaming& naming, int index) {
  const int radix = naming.digits ? 10 : 26;
  std::string suffix(naming.width, naming.digits ? '0' : 'a');
  int rest = index;
  for (size_t i = naming.width; i-- > 0;) {
    suffix[i] = static_cast<char>((naming.digits ? '0' : 'a') + rest % radix);
    rest /= radix;
  }
  if (rest != 0) return {};
  return naming.base + suffix;
}

bool IsFile(const std::string& path) {
  return !path.empty() && platform::InspectPath(path).kind == platform::PathKind::RegularFile;
}

struct Piece {
  std::string path;  // empty: missing
  std::unique_ptr<platform::IDeviceHandle> handle;
  uint64_t start = 0;
  uint64_t length = 0;
};

class CSplitRawDev : public CContainerDev {
 public:
  CSplitRawDev(std::vector<Piece> pieces, int64_t mediaBytes, std::vector<std::string> files)
      : CContainerDev(ContainerKind::SplitRaw, mediaBytes, std::move(files)), pieces_(std::move(pieces)) {}

 protected:
  bool ReadBytes(void* buffer, size_t length, uint64_t offset) override {
    auto* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
    while (length > 0) {
      // The last piece that starts at or before the offset.
      auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                 [](uint64_t value, const Piece& piece) { return value < piece.start; });
      if (it == pieces_.begin()) return false;
      const Piece& piece = *std::prev(it);
      const uint64_t inside = offset - piece.start;
      if (inside >= piece.length) return false;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(length, piece.length - inside));
      if (!piece.handle || !piece.handle->ReadAt(out, take, inside)) ok = false;
      out += take;
      offset += take;
      length -= take;
    }
    return ok;
  }

 private:
  std::vector<Piece> pieces_;
};

}  // namespace

std::vector<std::string> FindSplitPieces(const std::string& path) {
  const auto naming = NamingOf(path);
  if (!naming || !IsFile(path)) return {};
  // Numbered sets start at 0 or at 1; lettered ones at "aa".
  int first = 0;
  if (!IsFile(PieceName(*naming, 0))) {
    if (!naming->digits || !IsFile(PieceName(*naming, 1))) return {};
    first = 1;
  }
  std::vector<std::string> pieces;
  int missingRun = 0;
  for (int index = first; index < MAX_PIECES; ++index) {
    const std::string name = PieceName(*naming, index);
    if (name.empty()) break;
    if (IsFile(name)) {
      pieces.insert(pieces.end(), static_cast<size_t>(missingRun), std::string());
      pieces.push_back(name);
      missingRun = 0;
    } else if (++missingRun > MAX_MISSING_RUN) {
      break;
    }
  }
  if (pieces.size() < 2) return {};
  return pieces;
}

ContainerOpen OpenSplitRawDev(const std::vector<std::string>& names) {
  ContainerOpen out;
  if (names.empty() || names.front().empty()) {
    out.error = "the first piece of the split image is missing";
    return out;
  }
  std::vector<Piece> pieces;
  std::vector<std::string> files;
  uint64_t offset = 0;
  uint64_t firstLength = 0;
  for (const auto& name : names) {
    Piece piece;
    piece.path = name;
    piece.start = offset;
    piece.length = firstLength;
    if (!name.empty()) {
      int error = 0;
      piece.handle = platform::OpenDeviceHandle(name, &error);
      if (!piece.handle) {
        out.error = "cannot open the piece " + name + ": " + platform::ErrnoText(error);
        return out;
      }
      piece.length = piece.handle->GetLength().value_or(0);
      files.push_back(name);
    }
    if (pieces.empty()) firstLength = piece.length;
    offset += piece.length;
    pieces.push_back(std::move(piece));
  }
  const auto bytes = static_cast<int64_t>(std::min<uint64_t>(offset, INT64_MAX));
  out.device = std::make_unique<CSplitRawDev>(std::move(pieces), bytes, std::move(files));
  return out;
}

}  // namespace velmora
