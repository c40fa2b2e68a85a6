// The browser's file list drawn as a grid of thumbnails: a 100 x 100 face per row with its
// picture (made by the thumbnail cache's worker, only for cells that were painted) or its
// file-type icon, its name, size and check box. Keys and clicks work as in the list.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <memory>

#include "app/screens/file_tree_models.h"
#include "app/screens/thumbnail_cache.h"

namespace velmora::gui {

class ThumbnailView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `device` must outlive the view.
  ThumbnailView(QWidget* parent, IStorageDev* device);

  // The rows shown (null: none); drops every picture and pending request.
  void SetModel(FileListModel* model);
  FileListModel* Model() const { return model_; }
  ThumbnailCache* Cache() const { return cache_.get(); }
  int SelectedRow() const { return selected_; }
  void SelectRow(int row);
  // The row whose cell holds `point` (viewport coordinates), or -1.
  int RowAt(const QPoint& point) const;

 signals:
  void openRow(velmora::CFileNode* node);
  void up();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int Columns() const;
  QRect CellRect(int row) const;  // viewport coordinates
  QRect CheckRect(const QRect& cell) const;
  void UpdateRange();
  void DrawCell(QPainter& painter, int row);

  std::unique_ptr<ThumbnailCache> cache_;
  QPointer<FileListModel> model_;
  int selected_ = -1;
};

}  // namespace velmora::gui
