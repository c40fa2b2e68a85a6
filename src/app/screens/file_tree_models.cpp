/*
 * Presents the file tree to Qt views: one model for the folder tree, one for a flat list of nodes,
 * and a proxy that sorts the list. Both models work on the CFileNode objects themselves and pass
 * them out as raw pointers, so the nodes must outlive the models. Rows, subtree totals and type
 * names are worked out on first request and then kept, which relies on the tree holding its shape
 * meanwhile. Check box clicks go through BrowserChecks, after which the model announces the change
 * for repainting. The free functions turn a node's flags into the text, colours and icons that
 * both models return.
 */
#include "app/screens/file_tree_models.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

#include "app/file_verdicts.h"
#include "app/format_byte_size.h"
#include "app/screens/browser_checks.h"
#include "app/screens/file_list_filter.h"
#include "app/screens/ui_text.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/file_system_node.h"

namespace velmora {
namespace {

// FILETIME counts 100-ns ticks from 1601-01-01; Unix time starts 11,644,473,600 s later.
constexpr int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;
// One tick is 100 ns, so 10,000 of them make a millisecond.
constexpr int64_t TICKS_PER_MS = 10000;

QString Qs(UiText id) { return QString::fromStdString(Text(id)); }

bool NameGuessed(IFileProperties* p) {
  return p != nullptr && (p->GetState() & FILE_STATE_GUESSED_NAME) != 0;
}

bool LocationGuessed(CFileNode* node) {
  IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  return p != nullptr && (p->GetState() & FILE_STATE_GUESSED_LOCATION) != 0;
}

// The length is passed along because a string view need not end in a zero. A null node gives
// whatever NameView yields for null properties.
QString NameOf(CFileNode* node) {
  const std::u16string_view name = NameView(node ? node->GetProperties() : nullptr);
  return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
}

// Takes what follows the last dot, in lower case: "photo.JPG" gives "jpg" and "a.tar.gz" gives
// "gz". A name without a dot and one that ends in a dot both give an empty string.
std::u16string ExtensionOf(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  return name.mid(dot + 1).toLower().toStdU16String();
}

// Returns 0 when there are no properties, when the time is not flagged as valid, or when the
// column holds no time. FileTimeText shows 0 as an empty cell, and as a sort key it comes before
// every real date.
uint64_t TimeOf(CFileNode* node, int column) {
  IFileProperties* p = node->GetProperties();
  if (p == nullptr) return 0;
  FileTime t = 0;
  switch (column) {
    case COLUMN_MODIFIED:
      if (p->GetValidFields() & PROP_MODIFICATION_TIME) p->GetModificationTime(&t);
      break;
    case COLUMN_CREATED:
      if (p->GetValidFields() & PROP_CREATION_TIME) p->GetCreationTime(&t);
      break;
    case COLUMN_ACCESSED:
      if (p->GetValidFields() & PROP_ACCESS_TIME) p->GetAccessTime(&t);
      break;
    default:
      break;
  }
  return t;
}

}  // namespace

namespace {

// Whether the palette draws dark text on light ground or light text on dark.
bool IsDarkPalette() { return QGuiApplication::palette().color(QPalette::Base).lightness() < 128; }

}  // namespace

// The numbers are those of OverlayOfNode: 0 lost, 1 deleted, 2 raw. Dark palettes get the lighter
// tone of each pair so that the mark stands out from the ground; other numbers give an invalid
// colour.
QColor OverlayColour(int overlay) {
  const bool dark = IsDarkPalette();
  switch (overlay) {
    case 0:
      return dark ? QColor(0xa8, 0xa8, 0xa8) : QColor(0x70, 0x70, 0x70);
    case 1:
      return dark ? QColor(0xff, 0x70, 0x70) : QColor(0xb0, 0x00, 0x00);
    case 2:
      return dark ? QColor(0xe0, 0xb0, 0x40) : QColor(0x80, 0x60, 0x00);
    default:
      return {};
  }
}

QVariant OverlayIcon(int overlay) {
  // OverlayOfNode returns -1 for a node without a mark; the empty variant then means no
  // decoration, and the check also guards the array index.
  if (overlay < 0 || overlay > 2) return {};
  static QIcon icons[3];
  // Each dot is drawn once and reused, because views ask for decorations again on every repaint.
  if (icons[overlay].isNull()) {
    QPixmap dot(10, 10);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OverlayColour(overlay));
    painter.drawEllipse(1, 1, 8, 8);
    // Painting has to be finished before the pixmap is copied into the icon.
    painter.end();
    icons[overlay] = QIcon(dot);
  }
  return icons[overlay];
}

bool IsDamagedNode(const CFileNode* node) { return node != nullptr && node->damaged; }

QColor DamagedColour() { return IsDarkPalette() ? QColor(0xff, 0x8a, 0x50) : QColor(0xd0, 0x30, 0x00); }

QIcon DamagedIcon() {
  static QIcon icon;
  if (icon.isNull()) {
    // A warning triangle with an exclamation mark, in the mark's colour.
    QPixmap mark(16, 16);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DamagedColour());
    const QPointF corners[] = {{8, 1}, {15, 15}, {1, 15}};
    painter.drawPolygon(corners, 3);
    // The white bar runs from y 5 to 11 and the dot from 12 to 14, which leaves a gap of one pixel
    // between them inside the triangle.
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7, 5, 2, 6));
    painter.drawRect(QRectF(7, 12, 2, 2));
    painter.end();
    icon = QIcon(mark);
  }
  return icon;
}

namespace {

// The mark a file's name carries where it is shown alone: damaged (unreadable sectors, or
// content that fails its check), else overwritten; none for any other file.
QString MarkOf(const CFileNode* node) {
  const FileVerdict verdict = FileVerdicts::Of(node);
  if (IsDamagedNode(node) || verdict == FileVerdict::Damaged) return Qs(UiText::DamagedMark);
  if (verdict == FileVerdict::Overwritten) return Qs(UiText::OverwrittenMark);
  return {};
}

}  // namespace

QString MarkedName(const CFileNode* node, const QString& name) {
  const QString mark = MarkOf(node);
  if (mark.isEmpty()) return name;
  return name + QStringLiteral(" (") + mark + QLatin1Char(')');
}

// Joins the size and the mark of MarkOf with a comma; without a mark the size stands alone, and a
// node without properties gives an empty line.
QString ThumbnailSizeLine(CFileNode* node) {
  IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  if (p == nullptr) return {};
  QString line = QString::fromStdString(FormatByteSize(p->GetSize()));
  const QString mark = MarkOf(node);
  if (!mark.isEmpty()) line += QStringLiteral(", ") + mark;
  return line;
}

// Any state other than full or partial, and a node without properties, counts as unchecked.
Qt::CheckState CheckStateOfNode(CFileNode* node) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  if (p == nullptr) return Qt::Unchecked;
  switch (p->GetCheckState()) {
    case CHECK_FULL:
      return Qt::Checked;
    case CHECK_PARTIAL:
      return Qt::PartiallyChecked;
    default:
      return Qt::Unchecked;
  }
}

QString NodeDisplayName(CFileNode* node) {
  QString name = NameOf(node);
  if (node != nullptr && node->IsFileSystemNode()) {
    // The cast is valid only after the IsFileSystemNode test above. The label is read up to its
    // terminating zero, and a null or empty one adds no brackets.
    const char16_t* label = static_cast<CFileSystemNode*>(node)->GetVolumeLabel();
    if (label != nullptr && *label != 0)
      name += QStringLiteral(" (") + QString::fromUtf16(label) + QLatin1Char(')');
    // A volume that no partition record lists: the scan found it.
    if (static_cast<CFileSystemNode*>(node)->found) name += Qs(UiText::FoundVolumeMark);
  }
  return name;
}

// Several flags can be set at once, and the order of the tests decides: a node both lost and
// deleted gives 0, one both deleted and raw gives 1. The result selects the colour and icon in
// OverlayColour and OverlayIcon, with -1 for none.
int OverlayOfNode(CFileNode* node) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  if (p == nullptr) return -1;
  const uint8_t state = p->GetState();
  if (state & FILE_STATE_LOST) return 0;
  if (state & FILE_STATE_DELETED) return 1;
  if (state & (FILE_STATE_RAW_ITEM | FILE_STATE_RAW)) return 2;
  return -1;
}

QColor CompressedColour() { return IsDarkPalette() ? QColor(0x8a, 0xb4, 0xff) : QColor(0, 0, 255); }

QColor EncryptedColour() { return IsDarkPalette() ? QColor(0x6c, 0xd6, 0x6c) : QColor(0, 128, 0); }

// Compression is tested first, so a node with both attributes takes the compressed colour.
QVariant TextColourOfNode(CFileNode* node) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  const uint16_t attributes = p ? p->GetAttributes() : 0;
  if (attributes & ATTR_COMPRESSED) return CompressedColour();
  if (attributes & ATTR_ENCRYPTED) return EncryptedColour();
  // Any other name in the palette's own text colour, which dark themes make light.
  return {};
}

QString FileTimeText(uint64_t fileTime) {
  if (fileTime == 0) return {};
  // The signed cast lets times before 1970 become negative milliseconds instead of wrapping. A
  // value of 116444736010000000 lies 10,000,000 ticks past the epoch, so it gives 1000 ms and the
  // text "1970-01-01 00:00:01".
  const int64_t ms = (static_cast<int64_t>(fileTime) - FILETIME_UNIX_EPOCH) / TICKS_PER_MS;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// --- folder tree ---------------------------------------------------------------------------

FolderTreeModel::FolderTreeModel(CFileNode* root, BrowserChecks* checks, QObject* parent)
    : QAbstractItemModel(parent), root_(root), checks_(checks) {}

// Collects the child folders of a node on first request and notes each one's row in rows_ in the
// same pass. Files are skipped, so rows count folders only: children a.txt, Docs, b.txt, Pics give
// Docs row 0 and Pics row 1. An empty result is kept too, which saves walking a folder full of
// files again.
const std::vector<CFileNode*>& FolderTreeModel::FoldersOf(CFileNode* node) const {
  auto it = folders_.find(node);
  if (it != folders_.end()) return it->second;
  std::vector<CFileNode*> folders;
  for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->IsFolder()) {
      rows_[c] = static_cast<int>(folders.size());
      folders.push_back(c);
    }
  }
  return folders_.emplace(node, std::move(folders)).first->second;
}

int FolderTreeModel::RowOf(CFileNode* node) const {
  if (node == root_) return 0;
  if (node->parent == nullptr) return -1;
  // Called for its side effect: it fills rows_ for all the folders beside this node. A file never
  // gets an entry there, so the lookup below gives -1 for it.
  FoldersOf(node->parent);
  auto it = rows_.find(node);
  return it == rows_.end() ? -1 : it->second;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  // An invalid parent stands for the invisible top of a Qt model; root_ is the single row beneath
  // it, so the root folder itself appears in the view.
  if (!parent.isValid()) return row == 0 && root_ ? createIndex(0, 0, root_) : QModelIndex();
  const auto& folders = FoldersOf(NodeAt(parent));
  if (static_cast<size_t>(row) >= folders.size()) return {};
  // The node travels in the index's internal pointer, from which NodeAt reads it back.
  return createIndex(row, 0, folders[static_cast<size_t>(row)]);
}

// The row given here must be the one index() uses for the same folder, or Qt would treat the two
// indexes as different items; both take it from the list built by FoldersOf. The root has no
// parent index, even if its node has a parent.
QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  CFileNode* node = NodeAt(child);
  if (node == nullptr || node == root_ || node->parent == nullptr) return {};
  CFileNode* up = node->parent;
  return createIndex(RowOf(up), 0, up);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ ? 1 : 0;
  // By Qt's convention only column 0 has children.
  if (parent.column() != 0) return 0;
  return static_cast<int>(FoldersOf(NodeAt(parent)).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

CFileNode* FolderTreeModel::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<CFileNode*>(index.internalPointer()) : nullptr;
}

// Gives an invalid index for null and for a node that has no row in the tree, such as a file.
QModelIndex FolderTreeModel::IndexOf(CFileNode* folder) const {
  if (folder == nullptr) return {};
  const int row = RowOf(folder);
  return row < 0 ? QModelIndex() : createIndex(row, 0, folder);
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  CFileNode* node = NodeAt(index);
  if (node == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return NodeDisplayName(node);
    case Qt::CheckStateRole:
      return CheckStateOfNode(node);
    case Qt::ForegroundRole:
      return TextColourOfNode(node);
    case Qt::DecorationRole:
      return OverlayIcon(OverlayOfNode(node));
    case NODE_ROLE:
      return QVariant::fromValue(static_cast<void*>(node));
    case OVERLAY_ROLE:
      return OverlayOfNode(node);
    default:
      return {};
  }
}

// The passed value is ignored, as BrowserChecks decides the new state from the node. All known
// rows are then announced, not just the clicked one, so that states the toggle changed elsewhere
// are shown as well.
bool FolderTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  CFileNode* node = NodeAt(index);
  if (role != Qt::CheckStateRole || node == nullptr || checks_ == nullptr) return false;
  checks_->Toggle(node);
  RefreshChecks();
  emit checksChanged();
  return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void FolderTreeModel::RefreshChecks() {
  // Only the items that were ever shown have indexes to repaint.
  for (const auto& [node, folders] : folders_) {
    if (folders.empty()) continue;
    // Both corners of a dataChanged range must share a parent, hence one signal for each folder
    // list. Empty lists are skipped above because front() and back() need an element.
    emit dataChanged(createIndex(0, 0, folders.front()),
                     createIndex(static_cast<int>(folders.size()) - 1, 0, folders.back()),
                     {Qt::CheckStateRole});
  }
  // The root is in none of the lists, so it needs its own signal.
  if (root_) emit dataChanged(createIndex(0, 0, root_), createIndex(0, 0, root_), {Qt::CheckStateRole});
}

// --- file list ---------------------------------------------------------------------------

FileListModel::FileListModel(CFileNode* folder, BrowserChecks* checks, QObject* parent)
    : QAbstractTableModel(parent), folder_(folder), checks_(checks) {
  // A null folder leaves the model empty. Otherwise the children are copied into nodes_ in tree
  // order, folders and files alike, and a row is simply a position in that vector.
  if (folder_ == nullptr) return;
  for (CFileNode* c = folder_->firstChild; c != nullptr; c = c->nextSibling) nodes_.push_back(c);
}

// Takes a ready list, whose nodes may come from different folders.
FileListModel::FileListModel(std::vector<CFileNode*> nodes, BrowserChecks* checks, QObject* parent)
    : QAbstractTableModel(parent), nodes_(std::move(nodes)), checks_(checks) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(nodes_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FILE_LIST_COLUMNS;
}

// An invalid index has row -1 and so gives null here; data() and setData() rely on this as their
// validity check.
CFileNode* FileListModel::NodeAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < nodes_.size() ? nodes_[static_cast<size_t>(row)] : nullptr;
}

int FileListModel::RowOf(CFileNode* node) const {
  auto it = std::find(nodes_.begin(), nodes_.end(), node);
  return it == nodes_.end() ? -1 : static_cast<int>(it - nodes_.begin());
}

// Counting walks the whole subtree, while display and sorting ask for the same totals over and
// over, so each folder is counted once and the result kept.
const FileListModel::FolderTotals& FileListModel::TotalsOf(CFileNode* folder) const {
  auto it = totals_.find(folder);
  if (it != totals_.end()) return it->second;
  const CheckCounters counted = CountSubtree(folder);
  return totals_.emplace(folder, FolderTotals{static_cast<int64_t>(counted.totalBytes), counted.fileCount})
      .first->second;
}

QString FileListModel::TypeText(CFileNode* node) const {
  static const QMimeDatabase mimes;
  if (node->IsFolder()) {
    static const QString folder = mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment();
    return folder;
  }
  const QString name = NameOf(node);
  const std::u16string extension = ExtensionOf(name);
  // Names are kept by lower-case extension, so "a.JPG" and "b.jpg" share one entry and the MIME
  // database is asked only once for both.
  auto it = typeNames_.find(extension);
  if (it != typeNames_.end()) return it->second;
  QString text;
  if (!extension.empty()) {
    // MatchExtension goes by the name alone and opens no file, which matters because the name
    // belongs to a node of the tree and not to a path on this machine. An extension unknown to the
    // database, say "qqq", becomes "QQQ File".
    const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    text = type.isDefault() ? QString::fromStdU16String(extension).toUpper() + QStringLiteral(" File")
                            : type.comment();
  } else {
    text = QStringLiteral("File");
  }
  return typeNames_.emplace(extension, text).first->second;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  CFileNode* node = NodeAt(index.row());
  if (node == nullptr) return {};
  const int column = index.column();
  const bool folder = node->IsFolder();
  IFileProperties* p = node->GetProperties();
  const bool shownRole =
      role == Qt::DisplayRole || role == Qt::DecorationRole || role == Qt::ToolTipRole || role == SORT_ROLE;
  // Only these four roles differ for the state and verdict columns. Other roles, such as the text
  // colour or the node pointer, go on to the switch below and are answered as for any column.
  if ((column == COLUMN_STATE || column == COLUMN_VERDICT) && shownRole)
    return VerdictColumnData(node, column, role);
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case COLUMN_NAME:
          return NodeDisplayName(node);
        case COLUMN_SIZE:
          return QString::fromStdString(
              FormatByteSize(folder ? TotalsOf(node).bytes : (p ? p->GetSize() : 0)));
        case COLUMN_TYPE:
          return TypeText(node);
        case COLUMN_FILES_COUNT:
          // The cell stays blank for files and for folders without files, while SORT_ROLE still
          // gives 0 for them.
          if (!folder || TotalsOf(node).files == 0) return QString();
          return QString::number(TotalsOf(node).files);
        default:
          return FileTimeText(TimeOf(node, column));
      }
    case SORT_ROLE:
      switch (column) {
        case COLUMN_NAME:
          // Sorting uses the bare name in lower case, so case does not matter and a volume label
          // or found mark has no influence.
          return NameOf(node).toLower();
        case COLUMN_SIZE:
          // Sort keys are raw numbers rather than the formatted text, which would be compared
          // letter by letter.
          return static_cast<qlonglong>(folder ? TotalsOf(node).bytes : (p ? p->GetSize() : 0));
        case COLUMN_TYPE:
          return TypeText(node);
        case COLUMN_FILES_COUNT:
          return static_cast<qlonglong>(folder ? TotalsOf(node).files : 0);
        default:
          return static_cast<qulonglong>(TimeOf(node, column));
      }
    case Qt::CheckStateRole:
      // Matches flags(), which makes only the name column checkable.
      return column == COLUMN_NAME ? QVariant(CheckStateOfNode(node)) : QVariant();
    case Qt::ForegroundRole:
      return TextColourOfNode(node);
    case Qt::DecorationRole:
      if (column != COLUMN_NAME) return {};
      // The damaged mark goes before the state's marker: it says the saved file will differ.
      if (IsDamagedNode(node)) return DamagedIcon();
      return OverlayIcon(OverlayOfNode(node));
    case Qt::ToolTipRole:
      // Tested before the column, so the damage tip shows on each column that reaches this switch;
      // the tips for guessed data belong to the name column, where a guessed location goes before
      // a guessed name.
      if (IsDamagedNode(node)) return Qs(UiText::LegendDamagedTip);
      if (column != COLUMN_NAME) return {};
      if (LocationGuessed(node)) return Qs(UiText::LocationGuessedTip);
      return NameGuessed(p) ? QVariant(Qs(UiText::NameGuessedTip)) : QVariant();
    case DAMAGED_ROLE:
      return IsDamagedNode(node);
    case VERDICT_ROLE: {
      // Without a verdict the role stays empty, so a reader can tell a file with no result from
      // one with any verdict name.
      if (!node->verdict) return {};
      const std::string_view name = VerdictName(node->verdict->verdict);
      return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    case VERDICT_REASON_ROLE:
      return node->verdict ? QVariant(QString::fromStdString(node->verdict->reason)) : QVariant();
    case Qt::TextAlignmentRole:
      return column == COLUMN_SIZE || column == COLUMN_FILES_COUNT
                 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant();
    case NODE_ROLE:
      return QVariant::fromValue(static_cast<void*>(node));
    case IS_FOLDER_ROLE:
      return folder;
    case OVERLAY_ROLE:
      return OverlayOfNode(node);
    case NAME_GUESSED_ROLE:
      return NameGuessed(p);
    case LOCATION_GUESSED_ROLE:
      return LocationGuessed(node);
    case STATE_ROLE:
      return folder ? QVariant() : QVariant(static_cast<int>(StateKindOf(node)));
    default:
      return {};
  }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant&, int role) {
  CFileNode* node = NodeAt(index.row());
  if (role != Qt::CheckStateRole || node == nullptr || checks_ == nullptr) return false;
  checks_->Toggle(node);
  RefreshChecks();
  emit checksChanged();
  return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == COLUMN_NAME) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The section number indexes this array directly, so the entries must stand in the order of the
  // COLUMN_ constants.
  static constexpr UiText headers[FILE_LIST_COLUMNS] = {
      UiText::ColumnName,     UiText::ColumnSize,       UiText::ColumnFileType,
      UiText::ColumnModified, UiText::ColumnFilesCount, UiText::ColumnCreated,
      UiText::ColumnAccessed, UiText::ColumnState,      UiText::ColumnVerdict};
  return section >= 0 && section < FILE_LIST_COLUMNS ? Qs(headers[section]) : QVariant();
}

void FileListModel::RefreshChecks() {
  if (nodes_.empty()) return;
  emit dataChanged(index(0, COLUMN_NAME), index(static_cast<int>(nodes_.size()) - 1, COLUMN_NAME),
                   {Qt::CheckStateRole});
}

// While this is set, rows without a verdict show the checking text; see VerdictColumnData. An
// unchanged value returns early and spares the view a repaint of the column.
void FileListModel::SetVerdictsPending(bool pending) {
  if (verdictsPending_ == pending) return;
  verdictsPending_ = pending;
  if (!nodes_.empty()) {
    emit dataChanged(index(0, COLUMN_VERDICT), index(static_cast<int>(nodes_.size()) - 1, COLUMN_VERDICT));
  }
}

void FileListModel::RefreshVerdicts(const std::vector<CFileNode*>& nodes) {
  if (nodes_.empty()) return;
  // The map from node to row is built on the first call, so later batches cost one lookup per node
  // instead of a search through all rows. It stays right only as long as nodes_ does not change.
  if (rowIndex_.empty()) {
    rowIndex_.reserve(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) rowIndex_.emplace(nodes_[i], static_cast<int>(i));
  }
  for (CFileNode* node : nodes) {
    auto it = rowIndex_.find(node);
    // Nodes that this list does not show are passed over, so a batch may cover more than one
    // folder.
    if (it == rowIndex_.end()) continue;
    // The name column too: the damaged mark and the filters read the verdict from any column.
    emit dataChanged(index(it->second, COLUMN_NAME), index(it->second, COLUMN_VERDICT));
  }
}

QVariant FileListModel::VerdictColumnData(CFileNode* node, int column, int role) const {
  if (node->IsFolder()) return {};
  if (column == COLUMN_STATE) {
    const FileStateKind state = StateKindOf(node);
    if (role == Qt::DisplayRole) return StateText(state);
    if (role == SORT_ROLE) return static_cast<int>(state);
    return {};
  }
  const VerdictResult* verdict = FileVerdicts::Find(node);
  // Pending applies only to files with no result yet; one whose verdict has arrived shows it even
  // while others are being checked. Once nothing is pending, a file without a result shows as
  // Unchecked.
  const bool pending = verdict == nullptr && verdictsPending_;
  const FileVerdict shown = verdict ? verdict->verdict : FileVerdict::Unchecked;
  switch (role) {
    case Qt::DisplayRole:
      return pending ? Qs(UiText::VerdictChecking) : VerdictText(shown);
    case Qt::DecorationRole:
      return pending ? QVariant() : QVariant(VerdictIcon(shown));
    case Qt::ToolTipRole:
      return verdict && !verdict->reason.empty() ? QVariant(QString::fromStdString(verdict->reason))
                                                 : QVariant();
    case SORT_ROLE:
      return pending ? -1 : VerdictRank(shown);
    default:
      return {};
  }
}

bool FileSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const bool leftFolder = left.data(IS_FOLDER_ROLE).toBool();
  const bool rightFolder = right.data(IS_FOLDER_ROLE).toBool();
  // Folders stay before files whichever way the column sorts.
  if (leftFolder != rightFolder) return sortOrder() == Qt::AscendingOrder ? leftFolder : rightFolder;
  // Both sides are folders or both are files by now, so their keys in a column have the same type.
  // Where folders have no key, as in the state column, the result is not Less and neither goes
  // before the other.
  return QVariant::compare(left.data(SORT_ROLE), right.data(SORT_ROLE)) == QPartialOrdering::Less;
}

}  // namespace velmora
