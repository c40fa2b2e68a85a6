// The preview of a video: its first frame, fitted to the window, and its duration below,
// decoded on a thread of its own from the clip's bytes where they lie, so that neither a
// large clip nor a slow card holds up the window. A clip with no frame to show says so.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "app/screens/video_frame.h"

namespace velmora::gui {

// The frame, scaled to fit with its aspect kept, or a line of text while there is none.
class StillView : public QWidget {
 public:
  explicit StillView(QWidget* parent);
  void SetFrame(QImage frame);
  void SetText(const QString& text);
  const QImage& Frame() const { return frame_; }
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  QString text_;
};

class VideoPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  // `device` and `node` must outlive the dialog.
  VideoPreviewDialog(QWidget* parent, IStorageDev* device, CFileNode* node, const QString& displayName);

  const VideoStillJob& Job() const { return job_; }
  StillView* Still() const { return still_; }
  QLabel* Duration() const { return duration_; }

 private:
  void Show();

  VideoStillJob job_;
  StillView* still_;
  QLabel* duration_;
};

}  // namespace velmora::gui
