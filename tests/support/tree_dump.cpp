/*
 * Turns a built file tree into lines of state, path, size, content hash and time, writes and reads
 * those lines as text, and compares a built list with a truth list. DumpTree walks the nodes and
 * fills each line through StateOf, ContentHash and TimeText. FormatTreeDump and ReadTreeDump carry
 * the lines to and from tab-separated text, so both must keep the same field order.
 * CompareTreeDumps sorts the mismatches into four kinds, which TreeDumpDifferences::Text prints.
 */
#include "support/tree_dump.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/file_properties.h"
#include "filetree/utf.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"
#include "support/sha256.h"

namespace velmora::test {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kReadSectors = 256;

// The first match wins, so the order matters: a node with both the lost and the deleted flag reads
// "lost", and a node of the raw file system reads "carved" whatever its flags say.
std::string StateOf(CFileNode* node, IFileProperties* p) {
  const uint8_t state = p->GetState();
  std::string word = node->GetFileSystemType() == FS_RAW       ? "carved"
                     : (state & FILE_STATE_RECONSTRUCTED) != 0 ? "reconstructed"
                     : (state & FILE_STATE_LOST) != 0          ? "lost"
                     : (state & FILE_STATE_DELETED) != 0       ? "deleted"
                                                               : "existing";
  // The suffix makes the word differ from plain "deleted" or "existing", and CompareTreeDumps
  // relies on this to count a guessed candidate as invented.
  if ((state & FILE_STATE_GUESSED_LOCATION) != 0 && node->GetFileSystemType() != FS_RAW)
    word += ",location-guessed";
  return word;
}

std::string TimeText(IFileProperties* p) {
  FileTime t = 0;
  if ((p->GetValidFields() & PROP_MODIFICATION_TIME) == 0 || *p->GetModificationTime(&t) == 0) return "-";
  // For example, t = 116444736000000000 gives 11644473600 seconds, less the epoch offset 0,
  // printed as 1970-01-01 00:00:00. The cast to signed comes before the subtraction, so times
  // before 1970 become negative instead of wrapping.
  const std::time_t seconds =
      static_cast<std::time_t>(static_cast<int64_t>(t / kTicksPerSecond) - kUnixEpochSeconds);
  std::tm tm{};
  // UTC conversion adds no zone shift, so the text is the same on machines in different time
  // zones.
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The SHA-256 of the file's bytes read through its extents, sparse runs as zeros; "-" when
// it has no extents that a sector read can follow (none, resident, outside any volume).
std::string ContentHash(CFileNode* node, IFileProperties* p, IStorageDev* device) {
  IDataRunList* runs = p->GetDataRunList();
  uint64_t volumeStart = 0;
  int32_t perCluster = 0;
  const int64_t size = p->GetSize();
  Sha256 sha;
  // An empty file needs no extents: it skips the reads and gets the digest of no bytes, not "-".
  if (size > 0) {
    if (runs == nullptr || runs->IsResident() || !node->GetVolumeLocation(&volumeStart, &perCluster) ||
        perCluster <= 0) {
      return "-";
    }
    int64_t left = size;
    std::vector<uint8_t> buffer(static_cast<size_t>(kReadSectors * SECTOR_SIZE));
    for (const DataRun& run : runs->GetRuns()) {
      int64_t sectors = run.clusterCount * perCluster;
      // Runs count clusters from the volume start while the device counts sectors: with
      // volumeStart 2048 and 8 sectors per cluster, a run at cluster 10 begins at sector 2128.
      int64_t sector = static_cast<int64_t>(volumeStart) + run.startCluster * perCluster;
      while (sectors > 0 && left > 0) {
        const int64_t count = std::min(sectors, kReadSectors);
        if (run.IsSparse()) {
          std::fill(buffer.begin(), buffer.end(), 0);
        } else if (!device->ReadSectors(buffer.data(), sector, count)) {
          return "-";
        }
        // Reads are whole sectors, but the last piece is cut to the bytes left, so the slack after
        // the file's end stays out of the hash.
        const int64_t take = std::min(left, count * SECTOR_SIZE);
        sha.Update(buffer.data(), static_cast<size_t>(take));
        left -= take;
        sectors -= count;
        sector += count;
      }
      if (left == 0) break;
    }
    // The runs ended before the size was reached; a digest of only part of the file would pass for
    // a real one.
    if (left > 0) return "-";
  }
  const std::string hex = sha.Hex();
  return hex.empty() ? "-" : hex;
}

std::string LineText(const TreeDumpLine& l) {
  return l.state + "\t" + l.path + "\t" + std::to_string(l.size) + "\t" + l.sha256 + "\t" + l.modified;
}

// Matches by prefix, so "deleted,location-guessed" counts as deleted too.
bool IsDeletedState(const std::string& state) { return state.rfind("deleted", 0) == 0; }

// A deleted entry's name without its first character, with its folder.
std::string DeletedKey(const std::string& path) {
  // "DIR/FOO.TXT" and "DIR/_OO.TXT" both give "DIR/OO.TXT", so they meet under one key.
  const size_t slash = path.rfind('/');
  const size_t first = slash == std::string::npos ? 0 : slash + 1;
  return first < path.size() ? path.substr(0, first) + path.substr(first + 1) : path;
}

}  // namespace

TreeDump DumpTree(CFileNode* volume, IStorageDev* device) {
  TreeDump dump;
  if (volume == nullptr) return dump;
  struct Frame {
    CFileNode* node;
    std::string path;
  };
  // An explicit stack keeps deep trees off the call stack. Siblings come out in reverse order,
  // which FormatTreeDump's sort evens out.
  std::vector<Frame> stack;
  for (CFileNode* c = volume->firstChild; c != nullptr; c = c->nextSibling) stack.push_back({c, ""});
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    IFileProperties* p = frame.node->GetProperties();
    // A node without properties is dropped together with everything below it.
    if (p == nullptr) continue;
    const std::string name = p->GetName() != nullptr ? Utf16ToUtf8(p->GetName()) : std::string();
    const std::string path = frame.path.empty() ? name : frame.path + "/" + name;
    if (frame.node->IsFolder()) {
      for (CFileNode* c = frame.node->firstChild; c != nullptr; c = c->nextSibling)
        stack.push_back({c, path});
      continue;
    }
    dump.push_back(
        {StateOf(frame.node, p), path, p->GetSize(), ContentHash(frame.node, p, device), TimeText(p)});
  }
  return dump;
}

std::string FormatTreeDump(TreeDump dump) {
  std::sort(dump.begin(), dump.end(), [](const TreeDumpLine& a, const TreeDumpLine& b) {
    return a.path != b.path ? a.path < b.path : a.state < b.state;
  });
  std::string text;
  for (const TreeDumpLine& l : dump) text += LineText(l) + "\n";
  return text;
}

TreeDump ReadTreeDump(const std::string& file, bool* ok) {
  std::ifstream in(file);
  if (ok != nullptr) *ok = in.good();
  TreeDump dump;
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty()) continue;
    std::istringstream row(text);
    TreeDumpLine l;
    std::string size;
    std::getline(row, l.state, '\t');
    std::getline(row, l.path, '\t');
    std::getline(row, size, '\t');
    std::getline(row, l.sha256, '\t');
    std::getline(row, l.modified, '\t');
    // A line with too few fields leaves the rest empty and the size 0, but a size that does not
    // start with a number makes std::stoll throw.
    l.size = size.empty() ? 0 : std::stoll(size);
    dump.push_back(l);
  }
  return dump;
}

std::string TreeDumpDifferences::Text(size_t limit) const {
  std::string text;
  const auto add = [&](const char* kind, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    // The heading gives the full count even when the lines are cut: 12 missing files at limit 10
    // print "missing (12):" and ten lines.
    text += std::string(kind) + " (" + std::to_string(lines.size()) + "):\n";
    for (size_t i = 0; i < lines.size() && i < limit; ++i) text += "  " + lines[i] + "\n";
  };
  add("missing", missing);
  add("invented", invented);
  add("doubled", doubled);
  add("wrong", wrong);
  return text;
}

TreeDumpDifferences CompareTreeDumps(const TreeDump& truth, const TreeDump& built) {
  TreeDumpDifferences d;
  // The maps point into `truth`, which must stay unchanged while they are in use.
  std::map<std::string, const TreeDumpLine*> existing;  // by path
  std::map<std::string, const TreeDumpLine*> deleted;   // by DeletedKey
  std::set<std::string> existingContent;
  for (const TreeDumpLine& l : truth) {
    if (IsDeletedState(l.state)) {
      deleted[DeletedKey(l.path)] = &l;
    } else {
      existing[l.path] = &l;
      existingContent.insert(l.sha256);
    }
  }
  std::map<std::string, int> seenExisting, seenDeleted;
  for (const TreeDumpLine& b : built) {
    if (b.state == "carved") {
      if (existingContent.count(b.sha256) != 0)
        d.doubled.push_back("carved copy of an existing file: " + LineText(b));
      continue;
    }
    if (b.state == "existing") {
      const auto it = existing.find(b.path);
      if (it == existing.end()) {
        d.invented.push_back(LineText(b));
        continue;
      }
      // A repeated path is still compared below, so one line can be both doubled and wrong.
      if (++seenExisting[b.path] > 1) d.doubled.push_back(LineText(b));
      const TreeDumpLine& t = *it->second;
      if (b.size != t.size || b.sha256 != t.sha256 || b.modified != t.modified)
        d.wrong.push_back(LineText(b) + "  (truth: " + LineText(t) + ")");
      continue;
    }
    // Only the exact state "deleted" is looked up; lost, reconstructed and location-guessed files
    // go straight to invented.
    const auto it = b.state == "deleted" ? deleted.find(DeletedKey(b.path)) : deleted.end();
    if (it == deleted.end()) {
      d.invented.push_back(LineText(b));
      continue;
    }
    if (++seenDeleted[it->first] > 1) d.doubled.push_back(LineText(b));
    const TreeDumpLine& t = *it->second;
    // Unlike for existing files, the modification time is not compared here.
    if (b.size != t.size || b.sha256 != t.sha256)
      d.wrong.push_back(LineText(b) + "  (truth: " + LineText(t) + ")");
  }
  // Whatever no built line matched is missing; a file found with wrong content was seen, so it is
  // reported only as wrong.
  for (const auto& [path, line] : existing) {
    if (seenExisting.count(path) == 0) d.missing.push_back(LineText(*line));
  }
  for (const auto& [key, line] : deleted) {
    if (seenDeleted.count(key) == 0) d.missing.push_back(LineText(*line));
  }
  return d;
}

}  // namespace velmora::test
