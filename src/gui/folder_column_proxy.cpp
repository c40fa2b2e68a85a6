/*
 * Adds one computed column after those of a flat source list. The source knows nothing of that
 * column, so each override splits on its number: lower columns go to the identity proxy, while the
 * extra one is answered here from the node found in column 0 of the same row.
 */
#include "gui/folder_column_proxy.h"

#include <QStringList>

#include "app/screens/file_tree_models.h"
#include "filetree/file_node.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// "1 FAT16/DCIM/100CANON": the names of the folders from below the root of all trees down to
// the folder that holds `node`.
QString FolderPath(CFileNode* node) {
  QStringList names;
  // Climbs from the parent and stops at the folder that has no parent, so the topmost name is left
  // out. A null node, or one directly below the top, gives an empty path.
  for (CFileNode* folder = node != nullptr ? node->parent : nullptr;
       folder != nullptr && folder->parent != nullptr; folder = folder->parent) {
    names.prepend(NodeDisplayName(folder));
  }
  return names.join(QLatin1Char('/'));
}

}  // namespace

int FolderColumnProxy::FolderColumn() const {
  // Columns count from zero, so the source's count is the first free number: with 5 source columns
  // (0 to 4) this is 5, and columnCount() gives 6.
  return sourceModel() != nullptr ? sourceModel()->columnCount() : 0;
}

int FolderColumnProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || sourceModel() == nullptr ? 0 : FolderColumn() + 1;
}

QModelIndex FolderColumnProxy::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || sourceModel() == nullptr || row < 0 || row >= rowCount() || column < 0 ||
      column > FolderColumn()) {
    return {};
  }
  if (column < FolderColumn()) return QIdentityProxyModel::index(row, column, parent);
  // The base class would look this column up in the source, which has no such cell, and return an
  // invalid index.
  return createIndex(row, column);
}

QModelIndex FolderColumnProxy::parent(const QModelIndex& child) const {
  if (child.isValid() && child.column() == FolderColumn()) return {};
  return QIdentityProxyModel::parent(child);
}

QModelIndex FolderColumnProxy::sibling(int row, int column, const QModelIndex& idx) const {
  // Goes through index() because the base version asks the source for the sibling and so could
  // never reach the extra column.
  return idx.isValid() ? index(row, column) : QModelIndex();
}

QModelIndex FolderColumnProxy::mapToSource(const QModelIndex& proxyIndex) const {
  // The folder cell stands for its row: its node and check state are column 0's.
  if (proxyIndex.isValid() && proxyIndex.column() == FolderColumn())
    return sourceModel()->index(proxyIndex.row(), 0);
  return QIdentityProxyModel::mapToSource(proxyIndex);
}

QVariant FolderColumnProxy::data(const QModelIndex& idx, int role) const {
  if (!idx.isValid() || idx.column() != FolderColumn()) return QIdentityProxyModel::data(idx, role);
  const QModelIndex first = sourceModel()->index(idx.row(), 0);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return FolderPath(static_cast<CFileNode*>(first.data(NODE_ROLE).value<void*>()));
    case Qt::CheckStateRole:
    case Qt::DecorationRole:
      // Left empty so that column 0's check box and icon are not drawn a second time in the row.
      return {};
    default:
      // Other roles, NODE_ROLE among them, answer as column 0 does, so code holding a folder cell
      // still finds the row's file.
      return first.data(role);
  }
}

QVariant FolderColumnProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section == FolderColumn()) {
    return role == Qt::DisplayRole ? QVariant(T(UiText::ColumnFolder)) : QVariant();
  }
  return QIdentityProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags FolderColumnProxy::flags(const QModelIndex& idx) const {
  if (idx.isValid() && idx.column() == FolderColumn()) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return QIdentityProxyModel::flags(idx);
}

}  // namespace velmora::gui
