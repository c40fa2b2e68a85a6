// The preview window: a file's temporary copy as text, as a hex dump and as a picture. The
// text and hex views read the lines and rows they draw from the file, so a large file
// costs no more memory than a small one.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QTabWidget>

#include "app/screens/file_preview.h"

namespace velmora::gui {

class TextView : public QAbstractScrollArea {
 public:
  TextView(QWidget* parent, const QString& path);
  bool IsOpen() const { return open_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRange();
  TextLines lines_;
  bool open_;
  int lineHeight_;
};

class HexView : public QAbstractScrollArea {
 public:
  HexView(QWidget* parent, const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRange();
  HexRows rows_;
  bool open_;
  int rowHeight_;
};

class PictureView : public QWidget {
 public:
  PictureView(QWidget* parent, const QString& path);
  bool HasPicture() const { return !picture_.isNull(); }
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

class PreviewDialog : public QDialog {
  Q_OBJECT
 public:
  PreviewDialog(QWidget* parent, const QString& path, const QString& displayName);

  QTabWidget* Tabs() const { return tabs_; }
  PictureView* Picture() const { return picture_; }

 private:
  QTabWidget* tabs_;
  PictureView* picture_;
};

}  // namespace velmora::gui
