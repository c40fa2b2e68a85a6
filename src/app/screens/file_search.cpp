/*
 * Walks the file tree along its child, sibling and parent links and matches node names against
 * patterns. NextInTree is the shared step: FileFinder::Next uses it to go from folder to folder,
 * SearchFiles to visit the nodes below the location. A FileFinder carries the pattern, the options
 * and the first hit from call to call, so one search needs one object, with the last hit passed
 * back as the current row.
 */
#include "app/screens/file_search.h"

#include <algorithm>

#include "filetree/file_node.h"

namespace velmora {
namespace {

std::u16string NameOf(CFileNode* node) { return std::u16string(NameView(node->GetProperties())); }

bool IsFile(CFileNode* node) { return !node->IsFolder(); }

// The first file among the direct children of `folder` that matches.
CFileNode* FirstMatchingChild(CFileNode* folder, const NameMatcher& matcher) {
  for (CFileNode* c = folder->firstChild; c != nullptr; c = c->nextSibling) {
    if (IsFile(c) && matcher.Matches(NameOf(c))) return c;
  }
  return nullptr;
}

// Gives nullopt when the chosen time is not flagged as valid, so that a leftover 0 is not taken
// for a real date in the range test.
std::optional<FileTime> TimeOf(IFileProperties* p, SearchDate which) {
  FileTime t = 0;
  uint32_t bit = 0;
  switch (which) {
    case SearchDate::Modified:
      p->GetModificationTime(&t);
      bit = PROP_MODIFICATION_TIME;
      break;
    case SearchDate::Created:
      p->GetCreationTime(&t);
      bit = PROP_CREATION_TIME;
      break;
    case SearchDate::Accessed:
      p->GetAccessTime(&t);
      bit = PROP_ACCESS_TIME;
      break;
  }
  if ((p->GetValidFields() & bit) == 0) return std::nullopt;
  return t;
}

}  // namespace

CFileNode* NextInTree(CFileNode* node, CFileNode* top) {
  if (node->firstChild != nullptr) return node->firstChild;
  // Climbs until an ancestor has a next sibling. Stopping at `top` keeps the walk out of the
  // siblings of `top`, and a childless `top` gives null at once.
  while (node != nullptr && node != top) {
    if (node->nextSibling != nullptr) return node->nextSibling;
    node = node->parent;
  }
  return nullptr;
}

int32_t FindFileRow(const std::vector<CFileNode*>& rows, int32_t after, const NameMatcher& matcher) {
  for (size_t i = static_cast<size_t>(std::max(after + 1, 0)); i < rows.size(); ++i) {
    if (IsFile(rows[i]) && matcher.Matches(NameOf(rows[i]))) return static_cast<int32_t>(i);
  }
  return -1;
}

FindHit FileFinder::Next(CFileNode* root, CFileNode* folder, CFileNode* current, const std::u16string& text,
                         bool matchCase, bool wholeWord) {
  const std::u16string pattern = text.empty() ? u"*" : text;
  if (!NameMatcher::IsValidText(pattern)) return {FindOutcome::InvalidText, nullptr, nullptr};
  if (pattern != text_ || matchCase != matchCase_ || wholeWord != wholeWord_) {
    text_ = pattern;
    matchCase_ = matchCase;
    wholeWord_ = wholeWord;
    first_ = nullptr;
  }
  const NameMatcher matcher(pattern, matchCase, wholeWord, true);

  FindHit hit;
  // The rest of the shown folder.
  CFileNode* start =
      current != nullptr && current->parent == folder ? current->nextSibling : folder->firstChild;
  for (CFileNode* c = start; c != nullptr && hit.file == nullptr; c = c->nextSibling) {
    if (IsFile(c) && matcher.Matches(NameOf(c))) hit = {FindOutcome::Found, folder, c};
  }
  // The folders after it in tree order, wrapping round to the shown folder.
  if (hit.file == nullptr && root != nullptr) {
    // `folder` has to be `root` or lie below it: meeting it again is what ends this loop when no
    // other folder matches.
    CFileNode* f = folder;
    while (true) {
      f = NextInTree(f, root);
      if (f == nullptr) f = root;
      if (f == folder) break;
      if (!f->IsFolder()) continue;
      if (CFileNode* c = FirstMatchingChild(f, matcher)) {
        hit = {FindOutcome::Found, f, c};
        break;
      }
    }
  }
  // The shown folder again from its first row.
  if (hit.file == nullptr) {
    // This pass takes in the current row as well, which is how a sole match is met again and
    // reported as NoMore.
    if (CFileNode* c = FirstMatchingChild(folder, matcher)) hit = {FindOutcome::Found, folder, c};
  }
  if (hit.file == nullptr) {
    first_ = nullptr;
    return {FindOutcome::NoneFound, nullptr, nullptr};
  }
  // With matches A and B and each hit passed back as the current row, the calls give Found A,
  // Found B, then NoMore as A comes round. Clearing first_ at that point lets the next call begin
  // a new round.
  if (first_ == nullptr) {
    first_ = hit.file;
  } else if (hit.file == first_) {
    first_ = nullptr;
    return {FindOutcome::NoMore, nullptr, nullptr};
  }
  return hit;
}

std::vector<CFileNode*> SearchFiles(CFileNode* location, const SearchCriteria& criteria) {
  std::vector<CFileNode*> found;
  if (location == nullptr) return found;
  const NameMatcher name(criteria.name, criteria.caseSensitive);
  std::vector<NameMatcher> types;
  if (criteria.typeMasks) {
    for (const auto& mask : *criteria.typeMasks) types.emplace_back(mask, false);
  }
  std::optional<SearchCriteria::DateRange> date = criteria.date;
  if (date && date->from > date->to) std::swap(date->from, date->to);

  for (CFileNode* n = location->firstChild; n != nullptr; n = NextInTree(n, location)) {
    if (n->IsFolder()) continue;
    IFileProperties* p = n->GetProperties();
    if (p == nullptr) continue;
    const std::u16string text = NameOf(n);
    if (!name.Matches(text)) continue;
    // A mask list that is present but empty rejects every file, since none_of is true for an empty
    // range; leave typeMasks unset to accept all types.
    if (criteria.typeMasks &&
        std::none_of(types.begin(), types.end(), [&](const NameMatcher& m) { return m.Matches(text); }))
      continue;
    if (date) {
      const auto t = TimeOf(p, date->which);
      if (!t || *t < date->from || *t > date->to) continue;
    }
    if (criteria.size) {
      if ((p->GetValidFields() & PROP_SIZE) == 0) continue;
      const int64_t size = p->GetSize();
      // A size equal to the limit passes either way: with a limit of 1000 bytes, 1000 is kept by
      // both tests and 1001 only when `smaller` is false.
      if (criteria.size->smaller ? size > criteria.size->bytes : size < criteria.size->bytes) continue;
    }
    if (!criteria.includeEncrypted && (p->GetAttributes() & ATTR_ENCRYPTED) != 0) continue;
    found.push_back(n);
  }
  return found;
}

std::u16string SearchTabCaption(const std::u16string& name, const std::u16string& format) {
  const std::u16string shown = name.empty() ? u"*" : name;
  auto fill = [&](const std::u16string& value) {
    std::u16string out = format;
    const size_t at = out.find(u"%1");
    if (at != std::u16string::npos) out.replace(at, 2, value);
    return out;
  };
  std::u16string caption = fill(shown);
  // The limit counts the whole filled caption: in "Search Files (%1) " the fixed text takes 16
  // characters, so a name of 14 makes exactly 30 and stays uncut.
  if (caption.size() > 30) {
    caption = fill(shown.substr(0, 26) + u"...");
    // The trailing space of the format goes with the cut.
    while (!caption.empty() && caption.back() == u' ') caption.pop_back();
  }
  return caption;
}

}  // namespace velmora
