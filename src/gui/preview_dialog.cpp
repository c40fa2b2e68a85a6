/*
 * Draws one file in three forms and gathers them in tabs. The text and hex views share a scheme:
 * the scroll bar's value is the number of the first line or row drawn, so painting starts there
 * and fetches what fits in the viewport. Their scroll range depends on the viewport's height, so
 * it is worked out at construction and again on each resize. The picture view loads its image
 * once, and the dialog asks it whether that worked to choose the tab shown first.
 */
#include "gui/preview_dialog.h"

#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/screen_fit.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// The hint steers Qt to a similar font when the family is not installed. The size is in pixels,
// not points, so that it agrees with the row heights, which are computed from the same number.
QFont ViewFont(const QString& family, int pixels, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  return font;
}

// Lines and rows are 1.5 times the font's height apart.
int LineHeight(int pixels) { return pixels * 3 / 2; }

}  // namespace

TextView::TextView(QWidget* parent, const QString& path) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("textView"));
  setFont(ViewFont(QStringLiteral("Arial"), 12, QFont::SansSerif));
  // Both the height and the opened file must be in place before UpdateRange(), which divides by
  // the one and counts the lines of the other.
  lineHeight_ = LineHeight(12);
  open_ = lines_.Open(path);
  viewport()->setBackgroundRole(QPalette::Base);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UpdateRange();
}

// The range ends where the last full page begins: a viewport 180 pixels high with lines of 18
// holds 10, so 100 lines give a range of 0 to 90. A file shorter than a page gets 0 to 0. The page
// is at least 1 even when the viewport is lower than one line, and the count is capped because
// scroll bars work in int.
void TextView::UpdateRange() {
  const int page = std::max(1, viewport()->height() / lineHeight_);
  const int count = static_cast<int>(std::min<size_t>(lines_.LineCount(), INT32_MAX));
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, std::max(0, count - page));
}

void TextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange();
}

void TextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Qt::white);
  if (!open_) return;
  painter.setPen(Qt::black);
  const size_t first = static_cast<size_t>(verticalScrollBar()->value());
  // One line more than fits whole, for the one cut off at the bottom edge: 185 / 18 + 1 = 11.
  const int visible = viewport()->height() / lineHeight_ + 1;
  for (int i = 0; i < visible && first + static_cast<size_t>(i) < lines_.LineCount(); ++i) {
    // 8-bit text: every byte one character, as an ANSI code page shows it.
    const QString text = lines_.LineText(first + static_cast<size_t>(i));
    painter.drawText(QRect(2, i * lineHeight_, viewport()->width() - 2, lineHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

HexView::HexView(QWidget* parent, const QString& path) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("hexView"));
  setFont(ViewFont(QStringLiteral("Courier New"), 12, QFont::TypeWriter));
  rowHeight_ = LineHeight(12);
  open_ = rows_.Open(path);
  UpdateRange();
}

void HexView::UpdateRange() {
  const int page = std::max(1, viewport()->height() / rowHeight_);
  const int count = static_cast<int>(std::min<uint64_t>(rows_.RowCount(), INT32_MAX));
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, std::max(0, count - page));
}

void HexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange();
}

void HexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Qt::white);
  // A file that could not be opened leaves a blank white view.
  if (!open_) return;
  const uint64_t first = static_cast<uint64_t>(verticalScrollBar()->value());
  const int visible = viewport()->height() / rowHeight_ + 1;
  for (int i = 0; i < visible && first + static_cast<uint64_t>(i) < rows_.RowCount(); ++i) {
    const uint64_t row = first + static_cast<uint64_t>(i);
    // The test is on the row's number in the file, not its place on the screen, so the blue pen
    // scrolls away with row 0.
    painter.setPen(row == 0 ? QColor(31, 64, 139) : QColor(50, 50, 50));
    painter.drawText(QRect(4, i * rowHeight_, viewport()->width() - 4, rowHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, rows_.Row(row));
  }
}

PictureView::PictureView(QWidget* parent, const QString& path)
    : QWidget(parent), picture_(LoadPicture(path)) {
  setObjectName(QStringLiteral("pictureView"));
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (picture_.isNull()) {
    // A damaged carved file, or one that is no picture at all.
    painter.setFont(ViewFont(QStringLiteral("Courier New"), 14, QFont::TypeWriter));
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, T(UiText::NotAPicture));
    return;
  }
  // The unscaled image is kept and fitted anew at each paint, so repeated resizing does not
  // degrade it. The spare room is halved to centre it: 600x400 in a 640x480 view starts at (20,
  // 40).
  const QSize size = FitPicture(picture_.size(), this->size());
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture_);
}

PreviewDialog::PreviewDialog(QWidget* parent, const QString& path, const QString& displayName)
    : QDialog(parent) {
  setObjectName(QStringLiteral("previewDialog"));
  setWindowTitle(T(UiText::PreviewCaption).arg(displayName));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  auto* text = new TextView(tabs_, path);
  tabs_->addTab(text, T(UiText::TextTab));
  tabs_->addTab(new HexView(tabs_, path), T(UiText::HexTab));
  picture_ = new PictureView(tabs_, path);
  tabs_->addTab(picture_, T(UiText::PictureTab));
  // The cast gives both branches one type; the two view pointers have no common type of their own.
  tabs_->setCurrentWidget(picture_->HasPicture() ? static_cast<QWidget*>(picture_) : text);
  layout->addWidget(tabs_);
  FitToScreen(this, QSize(640, 480));
}

}  // namespace velmora::gui
