/*
 * Reports what could not be read from a source: the unreadable sector ranges as JSON or as a
 * summary line, and the paths of the files marked damaged. The first two work from the unreadable
 * map alone, the last from the flags on the tree's nodes.
 */
#include "cli/unreadable_report.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "app/display_text.h"
#include "app/format_byte_size.h"
#include "filetree/file_node.h"
#include "storage/devices/storage_dev.h"

namespace velmora::cli {

nlohmann::ordered_json UnreadableJson(const CUnreadableMap* map) {
  nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
  // Without a map the object keeps the same shape, so a reader of the JSON needs no special case.
  if (map == nullptr) return {{"sectors", 0}, {"ranges", ranges}};
  // Two numbers in braces become a JSON array such as [100, 8], while the pairs led by a string in
  // the return make an object.
  for (const SectorRange& r : map->Ranges()) ranges.push_back({r.start, r.count});
  return {{"sectors", map->TotalSectors()}, {"ranges", ranges}};
}

void PrintUnreadableSummary(const CUnreadableMap* map, std::FILE* out) {
  if (map == nullptr || map->TotalSectors() == 0) return;
  const int64_t sectors = map->TotalSectors();
  const size_t ranges = map->Ranges().size();
  std::fprintf(out, "Unreadable: %" PRId64 " sectors (%s) in %zu range%s; those bytes are zeros.\n", sectors,
               FormatByteSize(sectors * SECTOR_SIZE).c_str(), ranges, ranges == 1 ? "" : "s");
}

void ReportDamagedFiles(CFileNode* root, std::FILE* out) {
  if (root == nullptr) return;
  struct Frame {
    CFileNode* node;
    std::string path;
  };
  std::vector<Frame> stack;
  // Children are pushed in reverse so that files come out in tree order.
  auto pushChildren = [&stack](CFileNode* node, const std::string& path) {
    std::vector<CFileNode*> children;
    for (CFileNode* c = node->firstChild; c; c = c->nextSibling) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, path});
  };
  pushChildren(root, "");
  while (!stack.empty()) {
    // Moved out before the pop, since pushChildren adds to this same stack.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    IFileProperties* p = frame.node->GetProperties();
    const std::string name = DisplayName(NameView(p));
    const std::string path = frame.path + "/" + name;
    // Folders are only descended into; a damaged flag on a folder itself prints nothing.
    if (frame.node->IsFolder()) {
      pushChildren(frame.node, path);
    } else if (frame.node->damaged) {
      std::fprintf(out, "velmora: damaged: %s: some of its sectors could not be read (zeros there)\n",
                   path.c_str());
    }
  }
}

}  // namespace velmora::cli
