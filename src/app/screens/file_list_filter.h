// What the file list shows of a folder: each file's state (what the file system still says of
// it) and verdict (what its content says), and the filters over them. Folders always pass, so
// that the user can walk into them whatever the filter.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/screens/file_tree_models.h"
#include "filetree/file_verdict.h"

namespace velmora {

class CFileNode;

// live: the file system lists it; deleted: its entry is marked deleted; found: no file system
// entry leads to it (carved, or a lost file without its folder); guessed: a second place offered
// for a deleted file whose first cluster is in doubt.
enum class FileStateKind : uint8_t { Live, Deleted, Found, Guessed };
FileStateKind StateKindOf(const CFileNode* node);
QString StateText(FileStateKind state);

// The verdict's short word for the list ("Overwritten"), its badge, and its order in a sort
// (worst first: overwritten, damaged, unchecked, intact).
QString VerdictText(FileVerdict verdict);
QIcon VerdictIcon(FileVerdict verdict);
int VerdictRank(FileVerdict verdict);

// The kinds the filter offers, by the name's extension.
enum class FileKind : uint8_t { Any, Pictures, Videos, Documents };
FileKind KindOfName(const QString& name);

struct FileListFilter {
  // On by default: a file whose clusters another file now uses is rarely worth a look.
  bool hideOverwritten = true;
  // Only files the file system no longer lists as they are (deleted, found, guessed).
  bool deletedOnly = false;
  FileKind kind = FileKind::Any;

  bool Passes(const CFileNode* node) const;
};

// "Select All" over `folder` and everything below it, or over the listed `nodes`: checks every
// file that `filter` shows, except those judged overwritten (the user can still check them
// one by one). Files the filter hides keep their check state. Returns how many overwritten
// files it left out.
uint32_t CheckAllButOverwritten(BrowserChecks& checks, CFileNode* folder, const FileListFilter& filter);
uint32_t CheckEachButOverwritten(BrowserChecks& checks, const std::vector<CFileNode*>& nodes,
                                 const FileListFilter& filter);
// "3 overwritten files were left out; check them to save them anyway." (empty for 0).
QString LeftOutText(uint32_t count);

// The sort proxy of the file list with the filter applied.
class FileFilterProxy : public FileSortProxy {
  Q_OBJECT
 public:
  using FileSortProxy::FileSortProxy;

  const FileListFilter& Filter() const { return filter_; }
  void SetFilter(const FileListFilter& filter);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  FileListFilter filter_;
};

}  // namespace velmora
