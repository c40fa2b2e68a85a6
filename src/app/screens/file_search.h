// Finding files in the browser's tree: Find File steps through the names of the shown
// folder and then the other folders; Search Files lists every file below a folder that
// passes the chosen criteria.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/name_matcher.h"
#include "filetree/file_flags.h"

namespace velmora {

class CFileNode;

// The next node after `node` in depth-first order below `top` (children first, then
// siblings, then the parents' siblings); null after the last. Iterative: trees are deep.
CFileNode* NextInTree(CFileNode* node, CFileNode* top);

// The first file row (not a folder) after `after` (-1: from the start) whose name matches;
// -1 when none does.
int32_t FindFileRow(const std::vector<CFileNode*>& rows, int32_t after, const NameMatcher& matcher);

enum class FindOutcome { Found, NoneFound, NoMore, InvalidText };

struct FindHit {
  FindOutcome outcome = FindOutcome::NoneFound;
  CFileNode* folder = nullptr;  // the folder to show
  CFileNode* file = nullptr;    // the row to select
};

// Find File on the "Files" tab. Keeps the first match of a search so that it can say when the
// search came round to it again; a change of text or options starts afresh.
class FileFinder {
 public:
  // `folder` is the shown folder, `current` its selected row (null for none), `root` the top
  // of the tree whose folders are searched after the shown one, in tree order, wrapping.
  FindHit Next(CFileNode* root, CFileNode* folder, CFileNode* current, const std::u16string& text,
               bool matchCase, bool wholeWord);

 private:
  std::u16string text_;
  bool matchCase_ = false;
  bool wholeWord_ = false;
  CFileNode* first_ = nullptr;
};

enum class SearchDate { Modified, Created, Accessed };

struct SearchCriteria {
  std::u16string name;  // empty matches every name
  bool caseSensitive = false;
  // The masks of the chosen type ("*.jpg", "*.jpeg"); any of them must match.
  std::optional<std::vector<std::u16string>> typeMasks;
  struct DateRange {
    SearchDate which = SearchDate::Modified;
    FileTime from = 0;  // both ends inclusive; a reversed range is swapped
    FileTime to = 0;
  };
  std::optional<DateRange> date;
  struct SizeLimit {
    bool smaller = true;  // size <= limit, else size >= limit
    int64_t bytes = 0;
  };
  std::optional<SizeLimit> size;
  bool includeEncrypted = true;
};

// The files below `location` (depth first; folders are walked, never listed) that pass every
// criterion. Files whose chosen time or size is not valid fail the date or size criterion.
std::vector<CFileNode*> SearchFiles(CFileNode* location, const SearchCriteria& criteria);

// "Search Files (NAME) " for the results tab, "*" for an empty name; longer than 30
// characters: the first 26 characters of the name and "...)".
std::u16string SearchTabCaption(const std::u16string& name, const std::u16string& format);

}  // namespace velmora
