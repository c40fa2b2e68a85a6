// The check marks of the browser. Every mark is stored in the tree itself through the root's
// ApplyCheckState, so the folder tree, the file list and the search results always agree;
// this class only groups the page's operations on them and the summary line they feed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class CFileNode;
class CFileSystemNode;

class BrowserChecks {
 public:
  explicit BrowserChecks(CFileSystemNode* root) : root_(root) {}

  CFileSystemNode* Root() const { return root_; }

  // A click on a row's or a tree item's check box.
  void Toggle(CFileNode* node);
  // Select All / Deselect All on the "Files" tab: the shown folder with all below it.
  void SetFolder(CFileNode* folder, bool checked);
  // Select All / Deselect All on the results tab: each listed node alone.
  void SetEach(const std::vector<CFileNode*>& nodes, bool checked);

  // "Total 1.50 KB in 3 files, Selected 512 B in 1 file." from the root's counters.
  std::string Summary() const;
  uint32_t CheckedFileCount() const;

 private:
  CFileSystemNode* root_;
};

}  // namespace velmora
