#include "cli/tree_output.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/display_text.h"
#include "filetree/data_run_list.h"
#include "filetree/file_node.h"
#include "filetree/file_properties.h"
#include "filetree/recover/safe_name.h"
#include "filetree/utf.h"
#include "storage/file_system_type.h"
#include "storage/storage_dev.h"

namespace velmora::cli {
namespace {

constexpr int64_t FILETIME_TICKS_PER_SECOND = 10000000;
constexpr int64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600;  // 1601-01-01 to 1970-01-01

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p && p->GetName() ? Utf16ToUtf8(p->GetName()) : std::string();
}

// The name as it may be printed on a terminal.
std::string DisplayNameOf(CFileNode* node) { return DisplayName(NameView(node->GetProperties())); }

}  // namespace

const char* StateWord(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  if (node->GetFileSystemType() == FS_RAW) return "carved";
  const uint8_t state = p ? p->GetState() : 0;
  // A made-up folder carries the deleted bit as well; what it is matters more.
  if (state & FILE_STATE_RECONSTRUCTED) return "reconstructed";
  if (state & FILE_STATE_LOST) return "lost";
  if (state & FILE_STATE_DELETED) return "deleted";
  return "existing";
}

namespace {

void CountFile(CFileNode* node, IFileProperties* p, TreeTotals& totals) {
  ++totals.files;
  totals.bytes += static_cast<uint64_t>(p->GetSize() > 0 ? p->GetSize() : 0);
  if (node->GetFileSystemType() == FS_RAW) {
    ++totals.carved;
  } else if (p->GetState() != 0) {
    ++totals.deleted;
  }
  if (node->damaged) ++totals.damaged;
}

// Visits every file below `root` in tree order with its display path, without recursion.
void ForEachFile(CFileNode* root, const std::function<void(CFileNode*, const std::string&)>& visit) {
  struct Frame {
    CFileNode* node;
    std::string path;
  };
  std::vector<Frame> stack;
  for (CFileNode* c = root->firstChild; c; c = c->nextSibling) stack.push_back({c, ""});
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    const std::string path = frame.path + "/" + DisplayNameOf(frame.node);
    if (!frame.node->IsFolder()) {
      visit(frame.node, path);
      continue;
    }
    std::vector<Frame> children;
    for (CFileNode* c = frame.node->firstChild; c; c = c->nextSibling) children.push_back({c, path});
    stack.insert(stack.end(), std::make_move_iterator(children.rbegin()),
                 std::make_move_iterator(children.rend()));
  }
}

bool IsUtcFileSystem(int32_t type) { return type == FS_NTFS; }

nlohmann::ordered_json TimeJson(FileTime time, bool utc) {
  if (time == 0) return nullptr;
  return FormatFileTime(time, utc);
}

// Folder and file names as the writer creates them on disk ("/" becomes "_" and so on).
std::string SavedNameOf(CFileNode* node) { return SafeNameOf(node->GetProperties()); }

nlohmann::ordered_json NodeJson(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  nlohmann::ordered_json out;
  const bool utc = IsUtcFileSystem(node->GetFileSystemType());
  FileTime t = 0;
  const uint32_t valid = p ? p->GetValidFields() : 0;
  out["name"] = SavedNameOf(node);
  if (const std::string original = NameOf(node); original != out["name"]) out["originalName"] = original;
  out["size"] = p ? p->GetSize() : 0;
  out["attributes"] = p ? p->GetAttributes() : 0;
  out["state"] = StateWord(node);
  // FAT keeps the local time of the camera or computer that wrote the entry, with no zone;
  // NTFS keeps UTC.
  out["timeZone"] = utc ? "UTC" : "local";
  if (!node->IsFolder()) {
    const std::optional<int64_t> offset = FirstExtentOffset(node);
    out["sourceOffset"] = offset ? nlohmann::ordered_json(*offset) : nlohmann::ordered_json(nullptr);
  }
  out["damaged"] = node->damaged;
  if (p && (p->GetState() & FILE_STATE_GUESSED_EXTENTS) != 0) out["extentsGuessed"] = true;
  if (p && (p->GetState() & FILE_STATE_GUESSED_LOCATION) != 0) out["locationGuessed"] = true;
  out["created"] = p && (valid & PROP_CREATION_TIME) ? TimeJson(*p->GetCreationTime(&t), utc) : nullptr;
  out["modified"] =
      p && (valid & PROP_MODIFICATION_TIME) ? TimeJson(*p->GetModificationTime(&t), utc) : nullptr;
  out["accessed"] = p && (valid & PROP_ACCESS_TIME) ? TimeJson(*p->GetAccessTime(&t), utc) : nullptr;
  if (node->IsFileSystemNode()) out["fileSystem"] = GetFileSystemName(node->GetFileSystemType());
  if (node->IsFolder()) out["children"] = nlohmann::ordered_json::array();
  return out;
}

}  // namespace

std::optional<int64_t> FirstExtentOffset(CFileNode* node) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  IDataRunList* list = p ? p->GetDataRunList() : nullptr;
  if (list == nullptr || list->GetRunCount() == 0) return std::nullopt;
  const DataRun& first = list->GetRuns().front();
  if (list->IsResident()) {
    // A resident list's one entry is the sector of the file record, not a cluster run.
    if (first.startCluster < 0 || first.startCluster > INT64_MAX / SECTOR_SIZE - 1) return std::nullopt;
    return first.startCluster * SECTOR_SIZE + list->GetResidentOffset();
  }
  uint64_t volumeStart = 0;
  int32_t sectorsPerCluster = 0;
  if (first.IsSparse() || first.startCluster < 0 ||
      !node->GetVolumeLocation(&volumeStart, &sectorsPerCluster) || sectorsPerCluster <= 0 ||
      volumeStart > static_cast<uint64_t>(INT64_MAX / SECTOR_SIZE)) {
    return std::nullopt;
  }
  const auto volumeStartSector = static_cast<int64_t>(volumeStart);
  const int64_t maxSector = INT64_MAX / SECTOR_SIZE;
  if (first.startCluster > (maxSector - volumeStartSector) / sectorsPerCluster) return std::nullopt;
  return (volumeStartSector + first.startCluster * sectorsPerCluster) * SECTOR_SIZE;
}

std::string FormatFileTime(FileTime time, bool utc) {
  if (time == 0) return {};
  const int64_t seconds =
      static_cast<int64_t>(time / FILETIME_TICKS_PER_SECOND) - FILETIME_UNIX_EPOCH_SECONDS;
  const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const int64_t secondOfDay = seconds - days * 86400;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char text[48];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02uT%02" PRId64 ":%02" PRId64 ":%02" PRId64 "%s", y,
                m, d, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, utc ? "Z" : "");
  return text;
}

TreeTotals CountTree(CFileNode* root, const FileFilter& filter) {
  TreeTotals totals;
  if (!root) return totals;
  ForEachFile(root, [&](CFileNode* node, const std::string&) {
    if (filter && !filter(node)) return;
    if (IFileProperties* p = node->GetProperties()) CountFile(node, p, totals);
  });
  return totals;
}

TreeTotals PrintTree(CFileNode* root, std::FILE* out, const FileFilter& filter) {
  TreeTotals totals;
  if (!root) return totals;
  ForEachFile(root, [&](CFileNode* node, const std::string& path) {
    IFileProperties* p = node->GetProperties();
    if (!p || (filter && !filter(node))) return;
    CountFile(node, p, totals);
    FileTime t = 0;
    std::string modified =
        (p->GetValidFields() & PROP_MODIFICATION_TIME)
            ? FormatFileTime(*p->GetModificationTime(&t), IsUtcFileSystem(node->GetFileSystemType()))
            : std::string();
    if (modified.empty()) modified = "-";
    const bool guessed = (p->GetState() & FILE_STATE_GUESSED_LOCATION) != 0;
    std::fprintf(out, "%12" PRId64 "  %-13s  %-20s  %s%s%s\n", p->GetSize(), StateWord(node),
                 modified.c_str(), path.c_str(), guessed ? "  [location guessed]" : "",
                 node->damaged ? "  [damaged]" : "");
  });
  return totals;
}

nlohmann::ordered_json TreeToJson(CFileNode* root, const FileFilter& filter) {
  if (!root) return nullptr;
  // With a filter: the files it takes and every folder above them.
  std::unordered_set<CFileNode*> kept;
  if (filter) {
    ForEachFile(root, [&](CFileNode* node, const std::string&) {
      if (!filter(node)) return;
      for (CFileNode* n = node; n && kept.insert(n).second; n = n->parent) {
      }
    });
  }
  auto shown = [&](CFileNode* node) { return !filter || kept.count(node) != 0; };
  // Built with an explicit stack: each entry is a node and the JSON array to append it to.
  nlohmann::ordered_json top = NodeJson(root);
  struct Frame {
    CFileNode* node;
    nlohmann::ordered_json* json;
  };
  std::vector<Frame> stack{{root, &top}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    if (!frame.json->contains("children")) continue;
    auto& children = (*frame.json)["children"];
    for (CFileNode* c = frame.node->firstChild; c; c = c->nextSibling) {
      if (shown(c)) children.push_back(NodeJson(c));
    }
    size_t i = 0;
    for (CFileNode* c = frame.node->firstChild; c; c = c->nextSibling) {
      if (shown(c)) stack.push_back({c, &children[i++]});
    }
  }
  return top;
}

}  // namespace velmora::cli
