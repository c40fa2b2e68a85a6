/*
 * Shows a found tree as text lines, totals or JSON. The text and counting functions share one walk
 * over the files, which hands each file and its escaped path to a callback. Both JSON forms build
 * a node's members in NodeJson, one into a value in memory and the other straight to a stream. A
 * filter is first turned into a set of files and their ancestor folders, which then decides what
 * the JSON shows. The walks keep explicit stacks, so a deep tree does not use up the call stack.
 */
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
#include "filetree/file_system_node.h"
#include "filetree/recover/safe_name.h"
#include "filetree/utf.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora::cli {
namespace {

constexpr int64_t FILETIME_TICKS_PER_SECOND = 10000000;
constexpr int64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600;  // 1601-01-01 to 1970-01-01

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin from 1970-01-01 to 0000-03-01. With years starting in March the leap day
  // comes last, so month lengths follow one formula. Day 0 becomes 719468: era 4, day 135080 of
  // the era, year 369 of the era, day 306 of the year, which gives 1970-01-01.
  days += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down: -1 gives era
  // -1, not 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Here mp counts months from March, so 0 to 9 are March to December, and 10 and 11 are January
  // and February, which belong to the next calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p && p->GetName() ? Utf16ToUtf8(p->GetName()) : std::string();
}

// The name as it may be printed on a terminal.
std::string DisplayNameOf(CFileNode* node) { return DisplayName(NameView(node->GetProperties())); }

// A file from FS_RAW counts as carved even when its state is not 0, so no file is both carved and
// deleted. Damage is counted independently of both. A negative size adds nothing to the bytes.
void CountFile(CFileNode* node, IFileProperties* p, TreeTotals& totals, bool withVerdicts) {
  if (withVerdicts) totals.verdicts.Add(FileVerdicts::Of(node));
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
  // The last entry is taken first, so siblings are stored in reverse to come out in tree order.
  // The root is neither visited nor named: file "b" in its folder "a" gets the path "/a/b".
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

// The files `filter` takes and every folder above them; empty without a filter.
std::unordered_set<CFileNode*> KeptByFilter(CFileNode* root, const FileFilter& filter) {
  // An empty result is ambiguous: there was no filter, or the filter took nothing. Callers
  // therefore test the filter itself before looking in the set.
  std::unordered_set<CFileNode*> kept;
  if (!filter) return kept;
  ForEachFile(root, [&](CFileNode* node, const std::string&) {
    if (!filter(node)) return;
    // Stops at the first ancestor already kept, because the climb that added it also added
    // everything above it. Folders shared by many files are thus climbed through once.
    for (CFileNode* n = node; n && kept.insert(n).second; n = n->parent) {
    }
  });
  return kept;
}

bool IsUtcFileSystem(int32_t type) { return type == FS_NTFS; }

nlohmann::ordered_json TimeJson(FileTime time, bool utc) {
  if (time == 0) return nullptr;
  return FormatFileTime(time, utc);
}

// Folder and file names as the writer creates them on disk ("/" becomes "_" and so on).
std::string SavedNameOf(CFileNode* node) { return SafeNameOf(node->GetProperties()); }

nlohmann::ordered_json NodeJson(CFileNode* node, bool withVerdicts) {
  IFileProperties* p = node->GetProperties();
  nlohmann::ordered_json out;
  const bool utc = IsUtcFileSystem(node->GetFileSystemType());
  FileTime t = 0;
  const uint32_t valid = p ? p->GetValidFields() : 0;
  out["name"] = SavedNameOf(node);
  // The original name is written only when saving would change it, so a missing "originalName"
  // means both are the same.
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
  if (withVerdicts && !node->IsFolder()) {
    // A file with no stored verdict is still given both members, as unchecked with the general
    // reason.
    const VerdictResult* verdict = FileVerdicts::Find(node);
    out["verdict"] = VerdictName(verdict ? verdict->verdict : FileVerdict::Unchecked);
    out["verdictReason"] = verdict ? verdict->reason : NoCheckReason();
  }
  if (p && (p->GetState() & FILE_STATE_GUESSED_EXTENTS) != 0) out["extentsGuessed"] = true;
  if (p && (p->GetState() & FILE_STATE_GUESSED_LOCATION) != 0) out["locationGuessed"] = true;
  if (p && (p->GetState() & FILE_STATE_GUESSED_NAME) != 0) out["nameGuessed"] = true;
  // The valid bit is tested before the getter's result is dereferenced. A time without its bit, or
  // with the value 0, becomes JSON null, so the member is present either way.
  out["created"] = p && (valid & PROP_CREATION_TIME) ? TimeJson(*p->GetCreationTime(&t), utc) : nullptr;
  out["modified"] =
      p && (valid & PROP_MODIFICATION_TIME) ? TimeJson(*p->GetModificationTime(&t), utc) : nullptr;
  out["accessed"] = p && (valid & PROP_ACCESS_TIME) ? TimeJson(*p->GetAccessTime(&t), utc) : nullptr;
  if (node->IsFileSystemNode()) {
    out["fileSystem"] = GetFileSystemName(node->GetFileSystemType());
    // A volume no partition record lists: the scan found it.
    if (static_cast<CFileSystemNode*>(node)->found) out["found"] = true;
  }
  // This member marks a folder for both JSON writers and must stay the last one added:
  // WriteNodeHead leaves its array open, and a member after it would land inside that array.
  if (node->IsFolder()) out["children"] = nlohmann::ordered_json::array();
  return out;
}

}  // namespace

std::string FormatFileTime(FileTime time, bool utc) {
  if (time == 0) return {};
  // Drops the fraction of a second and moves the origin from 1601 to 1970, so dates before 1970
  // give negative seconds.
  const int64_t seconds =
      static_cast<int64_t>(time / FILETIME_TICKS_PER_SECOND) - FILETIME_UNIX_EPOCH_SECONDS;
  // Rounds down for negative values, so that the second of the day stays within 0 to 86399: -1
  // second gives day -1 and second 86399, which is 1969-12-31T23:59:59.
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

void PrintVerdictCounts(const VerdictCounts& counts) {
  std::printf("Verdicts: %" PRIu64 " intact, %" PRIu64 " damaged, %" PRIu64 " overwritten, %" PRIu64
              " unchecked.\n",
              counts.intact, counts.damaged, counts.overwritten, counts.unchecked);
}

TreeTotals CountTree(CFileNode* root, const FileFilter& filter, bool withVerdicts) {
  TreeTotals totals;
  if (!root) return totals;
  ForEachFile(root, [&](CFileNode* node, const std::string&) {
    if (filter && !filter(node)) return;
    // Files without properties are left out here as in PrintTree, so both give the same totals for
    // the same filter.
    if (IFileProperties* p = node->GetProperties()) CountFile(node, p, totals, withVerdicts);
  });
  return totals;
}

TreeTotals PrintTree(CFileNode* root, std::FILE* out, const FileFilter& filter, bool withVerdicts) {
  TreeTotals totals;
  if (!root) return totals;
  ForEachFile(root, [&](CFileNode* node, const std::string& path) {
    IFileProperties* p = node->GetProperties();
    if (!p || (filter && !filter(node))) return;
    CountFile(node, p, totals, withVerdicts);
    FileTime t = 0;
    std::string modified =
        (p->GetValidFields() & PROP_MODIFICATION_TIME)
            ? FormatFileTime(*p->GetModificationTime(&t), IsUtcFileSystem(node->GetFileSystemType()))
            : std::string();
    // The dash keeps the column filled, so splitting a line on spaces still finds the same fields.
    if (modified.empty()) modified = "-";
    const bool guessed = (p->GetState() & FILE_STATE_GUESSED_LOCATION) != 0;
    // The verdict stands before the path, so that a line still ends with the path (scripts
    // cut it off there); its reason is in the JSON.
    std::string verdictText;
    if (withVerdicts) {
      verdictText = std::string(VerdictName(FileVerdicts::Of(node)));
      // Pads to 11 characters so that the paths line up; the maximum keeps a longer word from
      // being cut.
      verdictText.resize(std::max<size_t>(verdictText.size(), 11), ' ');
      verdictText += "  ";
    }
    std::fprintf(out, "%12" PRId64 "  %-13s  %-20s  %s%s%s%s\n", p->GetSize(), StateWord(node),
                 modified.c_str(), verdictText.c_str(), path.c_str(), guessed ? "  [location guessed]" : "",
                 node->damaged ? "  [damaged]" : "");
  });
  return totals;
}

nlohmann::ordered_json TreeToJson(CFileNode* root, const FileFilter& filter, bool withVerdicts) {
  if (!root) return nullptr;
  // With a filter: the files it takes and every folder above them.
  const std::unordered_set<CFileNode*> kept = KeptByFilter(root, filter);
  auto shown = [&](CFileNode* node) { return !filter || kept.count(node) != 0; };
  // Built with an explicit stack: each entry is a node and the JSON array to append it to.
  nlohmann::ordered_json top = NodeJson(root, withVerdicts);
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
      if (shown(c)) children.push_back(NodeJson(c, withVerdicts));
    }
    // Pointers into the array are taken in a second pass, once it is full, because appending may
    // move its elements. The index advances for shown children only, so each node meets its own
    // JSON.
    size_t i = 0;
    for (CFileNode* c = frame.node->firstChild; c; c = c->nextSibling) {
      if (shown(c)) stack.push_back({c, &children[i++]});
    }
  }
  return top;
}

namespace {

void Indent(std::FILE* out, int level) {
  for (int i = 0; i < level; ++i) std::fputs("  ", out);
}

// The node's members as `dump(2)` would print them at `level`, all but its children; true
// when it is a folder, whose "children" array is then open.
bool WriteNodeHead(std::FILE* out, CFileNode* node, int level, bool withVerdicts) {
  const nlohmann::ordered_json json = NodeJson(node, withVerdicts);
  std::fputc('{', out);
  bool first = true;
  bool folder = false;
  for (const auto& [key, value] : json.items()) {
    std::fputs(first ? "\n" : ",\n", out);
    first = false;
    Indent(out, level + 1);
    const std::string name = nlohmann::ordered_json(key).dump();
    if (key == "children") {
      std::fprintf(out, "%s: [", name.c_str());
      folder = true;
      continue;
    }
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw in the middle
    // of the output. The other members are single values, so the compact form matches the indented
    // one.
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fprintf(out, "%s: %s", name.c_str(), text.c_str());
  }
  return folder;
}

}  // namespace

bool WriteTreeJson(std::FILE* out, CFileNode* root, int level, const FileFilter& filter, bool withVerdicts) {
  if (!root) {
    std::fputs("null", out);
    return std::ferror(out) == 0;
  }
  const std::unordered_set<CFileNode*> kept = KeptByFilter(root, filter);
  auto shown = [&](CFileNode* node) { return !filter || kept.count(node) != 0; };
  // An explicit stack of open folders: the next child to look at, and whether one was written.
  struct Frame {
    CFileNode* next;
    int level;
    bool any;
  };
  // Holds one entry for each folder on the current path, so it grows with depth, not with the
  // number of files.
  std::vector<Frame> stack;
  auto open = [&](CFileNode* node, int level) {
    // A file is closed at once. A folder stays open, and its array and brace are closed when its
    // entry leaves the stack.
    if (WriteNodeHead(out, node, level, withVerdicts)) {
      stack.push_back({node->firstChild, level, false});
    } else {
      std::fputc('\n', out);
      Indent(out, level);
      std::fputc('}', out);
    }
  };
  open(root, level);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    while (frame.next && !shown(frame.next)) frame.next = frame.next->nextSibling;
    if (frame.next) {
      CFileNode* child = frame.next;
      frame.next = child->nextSibling;
      std::fputs(frame.any ? ",\n" : "\n", out);
      frame.any = true;
      Indent(out, frame.level + 2);
      // The array takes one level and its elements the next: for a folder at level 0 the brackets
      // belong to level 1 and the children to level 2.
      open(child, frame.level + 2);  // may grow the stack: `frame` is not used after this
      continue;
    }
    // With no child written, the closing bracket follows the opening one directly, giving "[]" as
    // dump does.
    if (frame.any) {
      std::fputc('\n', out);
      Indent(out, frame.level + 1);
    }
    std::fputs("]\n", out);
    Indent(out, frame.level);
    std::fputc('}', out);
    stack.pop_back();
    // Checked as each folder closes, so a failed write ends the walk early.
    if (std::ferror(out) != 0) return false;
  }
  return std::ferror(out) == 0;
}

}  // namespace velmora::cli
