// The browser's models over the found-file tree: the folder tree (folders only, from "Root"
// down) and the file list of one folder or of the search results. They read the tree as it
// is and keep only indexes into it, so a folder of 100,000 files opens without copying its
// files; sizes and counts of folders are computed when a row is first shown.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class BrowserChecks;
class CFileNode;

// Roles beyond Qt's: the node behind an index, and the value a column sorts by.
inline constexpr int NODE_ROLE = Qt::UserRole + 1;
inline constexpr int SORT_ROLE = Qt::UserRole + 2;
inline constexpr int IS_FOLDER_ROLE = Qt::UserRole + 3;
// The legend overlay of a row: 0 lost, 1 deleted, 2 raw, -1 none.
inline constexpr int OVERLAY_ROLE = Qt::UserRole + 4;
// True for a deleted file whose name's first letter was guessed (the name column also
// carries a tool tip saying so).
inline constexpr int NAME_GUESSED_ROLE = Qt::UserRole + 5;

// Whether the file's data touches sectors the source could not read (or lies past the end of a
// source cut short): it is saved with zeros there. True on such files only.
inline constexpr int DAMAGED_ROLE = Qt::UserRole + 6;

// The file's verdict as the command line names it ("intact", "damaged", "overwritten",
// "unchecked") and its reason; invalid for folders and files not judged. Any column.
inline constexpr int VERDICT_ROLE = Qt::UserRole + 7;
inline constexpr int VERDICT_REASON_ROLE = Qt::UserRole + 8;

bool IsDamagedNode(const CFileNode* node);
// The damaged mark: its colour and the icon that marks a damaged file's row and thumbnail.
QColor DamagedColour();
QIcon DamagedIcon();
// `name` with the damaged mark after it for a damaged file ("IMG_0010.JPG (damaged)": its
// sectors or its verdict), the overwritten mark for one judged overwritten, else `name` as it
// is: the preview window's title.
QString MarkedName(const CFileNode* node, const QString& name);
// The second line of a thumbnail's caption: the size, and the damaged or overwritten mark
// where it applies.
QString ThumbnailSizeLine(CFileNode* node);
// True for a candidate at a guessed place ("NAME#2.EXT" of a FAT32 file whose first cluster
// is in doubt); its name column carries a tool tip saying so.
inline constexpr int LOCATION_GUESSED_ROLE = Qt::UserRole + 9;
// Roles are told apart by value: two with one value would make one of them unreachable.
// The file's state as a FileStateKind (live, deleted, found, guessed); invalid for folders.
inline constexpr int STATE_ROLE = Qt::UserRole + 20;
static_assert(NAME_GUESSED_ROLE != DAMAGED_ROLE && DAMAGED_ROLE != VERDICT_ROLE &&
                  VERDICT_ROLE != VERDICT_REASON_ROLE && VERDICT_REASON_ROLE != LOCATION_GUESSED_ROLE &&
                  LOCATION_GUESSED_ROLE > VERDICT_REASON_ROLE && STATE_ROLE > LOCATION_GUESSED_ROLE,
              "the file list's roles must be distinct");

// The check state the tree stores, as Qt shows it.
Qt::CheckState CheckStateOfNode(CFileNode* node);
// "NAME (LABEL)" for a volume root with a label, else the node's name.
QString NodeDisplayName(CFileNode* node);
// 0 lost, 1 deleted (unless lost), 2 raw (unless lost or deleted), -1 none.
int OverlayOfNode(CFileNode* node);
// The legend's colour of an overlay (0 lost, 1 deleted, 2 raw), and the row marker drawn in
// it; nothing for -1.
QColor OverlayColour(int overlay);
QVariant OverlayIcon(int overlay);
// The text colours of compressed (blue) and encrypted (green) files, lighter under a dark
// palette so that they stay readable there.
QColor CompressedColour();
QColor EncryptedColour();
// The text colour of a node's row: compressed, else encrypted, else nothing (the palette's
// text colour).
QVariant TextColourOfNode(CFileNode* node);
// A FILETIME as the date and time it stores (no time-zone conversion); empty for 0.
QString FileTimeText(uint64_t fileTime);

class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  FolderTreeModel(CFileNode* root, BrowserChecks* checks, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  CFileNode* NodeAt(const QModelIndex& index) const;
  // The index of `folder` (a folder of this tree), or invalid.
  QModelIndex IndexOf(CFileNode* folder) const;
  // Repaints every item: check marks changed somewhere in the tree.
  void RefreshChecks();

 signals:
  void checksChanged();

 private:
  const std::vector<CFileNode*>& FoldersOf(CFileNode* node) const;
  int RowOf(CFileNode* node) const;

  CFileNode* root_;
  BrowserChecks* checks_;
  mutable std::unordered_map<CFileNode*, std::vector<CFileNode*>> folders_;
  mutable std::unordered_map<CFileNode*, int> rows_;
};

enum FileListColumn {
  COLUMN_NAME = 0,
  COLUMN_SIZE,
  COLUMN_TYPE,
  COLUMN_MODIFIED,
  COLUMN_FILES_COUNT,
  COLUMN_CREATED,
  COLUMN_ACCESSED,
  // What the file system says of the file, and what its content says; the list shows them
  // after the name.
  COLUMN_STATE,
  COLUMN_VERDICT,
  FILE_LIST_COLUMNS
};

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The children of `folder`, files and folders alike, in tree order.
  FileListModel(CFileNode* folder, BrowserChecks* checks, QObject* parent = nullptr);
  // The given nodes (the search results), in that order.
  FileListModel(std::vector<CFileNode*> nodes, BrowserChecks* checks, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  CFileNode* Folder() const { return folder_; }  // null for results
  const std::vector<CFileNode*>& Nodes() const { return nodes_; }
  CFileNode* NodeAt(int row) const;
  int RowOf(CFileNode* node) const;
  void RefreshChecks();
  // While the content checks still run, a file without a verdict reads "Checking…" instead of
  // "Unchecked".
  void SetVerdictsPending(bool pending);
  // Repaints the rows of `nodes` that this list holds: their verdicts arrived.
  void RefreshVerdicts(const std::vector<CFileNode*>& nodes);

 signals:
  void checksChanged();

 private:
  struct FolderTotals {
    int64_t bytes = 0;
    uint32_t files = 0;
  };
  const FolderTotals& TotalsOf(CFileNode* folder) const;
  QString TypeText(CFileNode* node) const;
  // The state and verdict columns' text, badge, reason and sort value.
  QVariant VerdictColumnData(CFileNode* node, int column, int role) const;

  CFileNode* folder_ = nullptr;
  std::vector<CFileNode*> nodes_;
  BrowserChecks* checks_;
  mutable std::unordered_map<CFileNode*, FolderTotals> totals_;
  mutable std::unordered_map<std::u16string, QString> typeNames_;
  mutable std::unordered_map<CFileNode*, int> rowIndex_;
  bool verdictsPending_ = false;
};

// Sorts the file list by the clicked column, folders always before files.
class FileSortProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace velmora
