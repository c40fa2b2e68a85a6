/*
 * Shows the result of a background decoding job in a dialog. The constructor puts up a loading
 * text and starts the job; its done signal leads to Show, which reads the result once and fills
 * the picture area and the duration label. StillView paints either its frame or its text, the
 * frame taking precedence.
 */
#include "gui/video_preview_dialog.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/screens/file_preview.h"
#include "gui/screen_fit.h"
#include "gui/texts.h"

namespace velmora::gui {

StillView::StillView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stillView"));
  // The automatic fill paints the strips around a picture that does not cover the widget, so
  // paintEvent need not clear them.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void StillView::SetFrame(QImage frame) {
  frame_ = std::move(frame);
  update();
}

void StillView::SetText(const QString& text) {
  text_ = text;
  update();
}

void StillView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A null frame means text only; returning here also keeps an empty size away from the scaling
  // below.
  if (frame_.isNull()) {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
    return;
  }
  const QSize size = FitPicture(frame_.size(), this->size());
  // Centres the picture: one 480 wide in a widget 640 wide starts at x = 80.
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame_);
}

VideoPreviewDialog::VideoPreviewDialog(QWidget* parent, IStorageDev* device, CFileNode* node,
                                       const QString& displayName)
    : QDialog(parent), job_(device, node) {
  setObjectName(QStringLiteral("videoPreviewDialog"));
  setWindowTitle(T(UiText::PreviewCaption).arg(displayName));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  still_ = new StillView(this);
  still_->SetText(T(UiText::LoadingCaption));
  layout->addWidget(still_, 1);
  duration_ = new QLabel(this);
  duration_->setObjectName(QStringLiteral("videoDuration"));
  layout->addWidget(duration_);
  connect(&job_, &VideoStillJob::done, this, &VideoPreviewDialog::Show);
  FitToScreen(this, QSize(640, 480));
  // Comes last, once done is connected and the widgets that Show writes to exist.
  job_.Start();
}

void VideoPreviewDialog::Show() {
  const VideoStill& still = job_.Result();
  if (still.Ok()) {
    still_->SetFrame(still.frame);
    duration_->setText(VideoStillText(still));
  } else {
    // The reason in the picture's place, where the user looks.
    still_->SetText(VideoStillText(still));
    // The duration may be known even when no frame could be had; otherwise the label is left
    // empty.
    duration_->setText(still.durationMs ? T(UiText::VideoDuration).arg(DurationText(*still.durationMs))
                                        : QString());
  }
}

}  // namespace velmora::gui
