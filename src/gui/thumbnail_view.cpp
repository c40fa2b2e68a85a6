/*
 * Lays out a model's rows as a scrolling grid and paints only the cells that need it. CellRect
 * maps a row to viewport pixels and RowAt maps a point back; painting, mouse and keyboard code all
 * rest on that pair and on Columns, which follows the viewport's width. Painting a cell asks the
 * cache for its picture; when the picture is ready, a queued signal repaints that cell. Clicks and
 * keys go through SelectRow, which also scrolls, while check marks are written to the model and
 * opening a row is left to whoever receives openRow.
 */
#include "gui/thumbnail_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/format_byte_size.h"
#include "app/screens/thumbnail_badge.h"
#include "filetree/file_properties.h"

namespace velmora::gui {
namespace {

constexpr int MARGIN_LEFT = 3;
constexpr int MARGIN_TOP = 3;
constexpr int MARGIN_RIGHT = 3;
constexpr int MARGIN_BOTTOM = 0;
constexpr int CELL = 103;  // a 100 x 100 face and its 3-pixel shadow
constexpr int FACE = 100;
// From one cell's left edge to the next: the 103 pixels of CELL and a gap of 30. Downwards the gap
// is 25.
constexpr int PITCH_X = 133;
constexpr int PITCH_Y = 128;

}  // namespace

ThumbnailView::ThumbnailView(QWidget* parent, IStorageDev* device)
    : QAbstractScrollArea(parent), cache_(std::make_unique<ThumbnailCache>(device)) {
  setObjectName(QStringLiteral("thumbnailView"));
  setFocusPolicy(Qt::StrongFocus);
  // Queued: the worker thread announces each picture.
  connect(
      cache_.get(), &ThumbnailCache::ready, viewport(),
      [this](qulonglong row) {
        // The signal is queued, so the model may have been replaced, emptied or destroyed since
        // the picture was made; a row beyond the present count is ignored.
        if (model_ && row < static_cast<qulonglong>(model_->rowCount()))
          viewport()->update(CellRect(static_cast<int>(row)));
      },
      Qt::QueuedConnection);
}

// The cache is later asked by row number, so the order of Nodes() has to agree with the model's
// rows. The selection is cleared because its row number means nothing in the new model.
void ThumbnailView::SetModel(FileListModel* model) {
  model_ = model;
  cache_->SetNodes(model ? model->Nodes() : std::vector<CFileNode*>());
  selected_ = -1;
  verticalScrollBar()->setValue(0);
  UpdateRange();
  viewport()->update();
}

// The last column needs no gap after it, so 30 is added back before dividing. A width of 508 gives
// (508 - 6 + 30) / 133 = 4 columns, 507 gives 3. At least 1, as other methods divide by the
// result.
int ThumbnailView::Columns() const {
  return std::max(1, (viewport()->width() - MARGIN_LEFT - MARGIN_RIGHT + 30) / PITCH_X);
}

// Rounds the number of grid rows up: 10 files in 4 columns take (10 + 3) / 4 = 3 rows, so the
// height is 3 + 3 * 128 = 387, and a viewport 300 high can scroll by 87. With no model the range
// is 0.
void ThumbnailView::UpdateRange() {
  const int rows = model_ ? (model_->rowCount() + Columns() - 1) / Columns() : 0;
  const int height = MARGIN_TOP + rows * PITCH_Y + MARGIN_BOTTOM;
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(PITCH_Y / 4);
  verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
}

// A new width can change the column count and with it the total height.
void ThumbnailView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange();
}

QRect ThumbnailView::CellRect(int row) const {
  const int columns = Columns();
  return {MARGIN_LEFT + (row % columns) * PITCH_X,
          MARGIN_TOP + (row / columns) * PITCH_Y - verticalScrollBar()->value(), CELL, CELL};
}

// Expects the 100-pixel face, not the 103-pixel cell with its shadow; both callers pass the face.
// The box is 14 x 14 pixels, ending 8 short of the face's right and bottom edges.
QRect ThumbnailView::CheckRect(const QRect& cell) const {
  return QRect(QPoint(cell.right() - 21, cell.bottom() - 21), QPoint(cell.right() - 8, cell.bottom() - 8));
}

// The inverse of CellRect. Unscrolled, the point (140, 10) gives x = 137 and y = 7; 137 % 133 = 4
// lies within a cell, so it is column 1 of the first line, row 1. Points in the gaps, in the
// margins or past the last file give -1.
int ThumbnailView::RowAt(const QPoint& point) const {
  if (!model_) return -1;
  const int y = point.y() + verticalScrollBar()->value() - MARGIN_TOP;
  const int x = point.x() - MARGIN_LEFT;
  // Negative values are refused first, since division rounds towards zero and would place them in
  // the first column or line.
  if (x < 0 || y < 0 || x % PITCH_X >= CELL || y % PITCH_Y >= CELL) return -1;
  const int column = x / PITCH_X;
  if (column >= Columns()) return -1;
  const int row = (y / PITCH_Y) * Columns() + column;
  return row < model_->rowCount() ? row : -1;
}

void ThumbnailView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().base());
  if (!model_) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const int columns = Columns();
  const int top = verticalScrollBar()->value();
  // Whole grid lines, from the one at the top edge to the one at the bottom. With 4 columns,
  // scrolled to 300 in a viewport 400 high, rows 8 to 23 are considered; the loop then drops those
  // outside the area to repaint.
  const int firstRow = std::max(0, (top - MARGIN_TOP) / PITCH_Y) * columns;
  const int lastRow = std::min(model_->rowCount(), ((top + viewport()->height()) / PITCH_Y + 1) * columns);
  for (int row = firstRow; row < lastRow; ++row) {
    if (CellRect(row).intersects(event->rect())) DrawCell(painter, row);
  }
}

namespace {

// `from` moved the fraction `t` of the way to `to`.
QColor Mix(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

}  // namespace

// Draws from back to front: shadow, face, picture or icon, text, damage frame, badges, check box.
// Later steps cover earlier ones, so the order matters.
void ThumbnailView::DrawCell(QPainter& painter, int row) {
  const QRect cell = CellRect(row);
  const QRect face(cell.topLeft(), QSize(FACE, FACE));
  // The shadow: three outlines fading outwards, then the face.
  // Colours from the palette, so that the faces follow light and dark themes alike.
  const QPalette& colours = palette();
  const QColor ground = colours.color(QPalette::Base);
  const QColor shadows[] = {Mix(ground, colours.color(QPalette::Mid), 0.25),
                            Mix(ground, colours.color(QPalette::Mid), 0.5),
                            Mix(ground, colours.color(QPalette::Mid), 0.75)};
  // Starts with the faintest outline, 3 pixels off, and ends with the strongest, 1 pixel off.
  for (int i = 0; i < 3; ++i) {
    painter.setPen(QPen(shadows[i], 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(face.translated(3 - i, 3 - i), 7, 7);
  }
  const bool selected = row == selected_;
  QColor fill = colours.color(QPalette::AlternateBase);
  QColor border = colours.color(QPalette::Mid);
  if (selected && hasFocus()) {
    fill = Mix(fill, colours.color(QPalette::Highlight), 0.35);
    border = colours.color(QPalette::Highlight);
  } else if (selected) {
    fill = Mix(fill, colours.color(QPalette::Mid), 0.35);
  }
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(face, 6, 6);

  // Leaves 88 x 64 pixels for the picture, above the two lines of text.
  const QRect box = face.adjusted(6, 6, -6, -30);
  const QModelIndex index = model_->index(row, 0);
  // Two kinds of absence: no value means the cache has no answer yet, so the picture is requested;
  // a null image is an answer without a picture, so the icon stays and no new request is made.
  std::optional<QImage> picture = cache_->Lookup(static_cast<size_t>(row));
  if (!picture) cache_->Request(static_cast<size_t>(row));
  if (picture && !picture->isNull()) {
    const QRect target(QPoint(box.x() + (box.width() - picture->width()) / 2,
                              box.y() + (box.height() - picture->height()) / 2),
                       picture->size());
    painter.drawImage(target, *picture);
  } else {
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) icon.paint(&painter, QRect(box.center() - QPoint(15, 15), QSize(32, 32)));
  }

  // Ends one pixel left of the check box, so long names are elided before reaching it. The name is
  // aligned to the top of this area and the size to its bottom.
  const QRect caption(QPoint(face.left() + 6, face.bottom() - 31),
                      QPoint(face.right() - 22, face.bottom() - 6));
  const QVariant colour = index.data(Qt::ForegroundRole);
  painter.setPen(colour.isValid() ? colour.value<QColor>() : palette().color(QPalette::Text));
  painter.setFont(font());
  const QString name = index.data(Qt::DisplayRole).toString();
  painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(name, Qt::ElideRight, caption.width()));
  CFileNode* node = model_->NodeAt(row);
  if (node != nullptr && node->GetProperties() != nullptr) {
    if (IsDamagedNode(node)) painter.setPen(DamagedColour());
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, ThumbnailSizeLine(node));
  }
  // A damaged file has a frame in the mark's colour; deleted and damaged files carry their
  // badges on the face, over the picture.
  if (IsDamagedNode(node)) {
    painter.setPen(QPen(DamagedColour(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(face.adjusted(1, 1, -1, -1), 6, 6);
  }
  PaintThumbnailBadges(painter, face, BadgesOf(node), colours);

  QStyleOptionButton check;
  check.rect = CheckRect(face);
  const auto state = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
  check.state = QStyle::State_Enabled | (state == Qt::Checked            ? QStyle::State_On
                                         : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                         : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, &painter, this);
}

// Clamps the row, so key handlers may pass values out of range: with 20 files, row 22 selects 19
// and row -1 selects 0. The old and new cells are both repainted to move the highlight.
void ThumbnailView::SelectRow(int row) {
  if (!model_ || model_->rowCount() == 0) return;
  row = std::clamp(row, 0, model_->rowCount() - 1);
  const int old = selected_;
  selected_ = row;
  const QRect cell = CellRect(row);
  if (cell.top() < 0) {
    // Leaves the top margin visible: a cell at -50 with the bar at 200 moves the bar to 147, which
    // puts the cell at 3.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + cell.top() - MARGIN_TOP);
  } else if (cell.bottom() > viewport()->height()) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + cell.bottom() - viewport()->height());
  }
  if (old >= 0) viewport()->update(CellRect(old).adjusted(-1, -1, 1, 1));
  viewport()->update(CellRect(row).adjusted(-1, -1, 1, 1));
}

void ThumbnailView::mousePressEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  if (row < 0) return;
  SelectRow(row);
  if (CheckRect(QRect(CellRect(row).topLeft(), QSize(FACE, FACE))).contains(event->position().toPoint())) {
    const QModelIndex index = model_->index(row, 0);
    // A partly checked row counts as not checked, so a click checks it fully.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model_->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  }
}

void ThumbnailView::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  if (row >= 0) emit openRow(model_->NodeAt(row));
}

void ThumbnailView::keyPressEvent(QKeyEvent* event) {
  if (!model_) return;
  const int columns = Columns();
  // Counts only lines that fit completely, but at least one: a viewport 400 high with 4 columns
  // moves by 3 * 4 = 12 rows.
  const int perPage = std::max(1, viewport()->height() / PITCH_Y) * columns;
  const int current = std::max(selected_, 0);
  switch (event->key()) {
    case Qt::Key_Left:
      SelectRow(current - 1);
      break;
    case Qt::Key_Right:
      // Uses selected_ rather than current, so that with nothing selected (-1) the first press
      // lands on row 0.
      SelectRow(selected_ + 1);
      break;
    case Qt::Key_Up:
      SelectRow(current - columns);
      break;
    case Qt::Key_Down:
      SelectRow(selected_ < 0 ? 0 : current + columns);
      break;
    case Qt::Key_PageUp:
      SelectRow(current - perPage);
      break;
    case Qt::Key_PageDown:
      SelectRow(current + perPage);
      break;
    case Qt::Key_Home:
      SelectRow(0);
      break;
    case Qt::Key_End:
      SelectRow(model_->rowCount() - 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (selected_ >= 0) emit openRow(model_->NodeAt(selected_));
      break;
    case Qt::Key_Backspace:
      emit up();
      break;
    case Qt::Key_Space:
      if (selected_ >= 0) {
        const QModelIndex index = model_->index(selected_, 0);
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model_->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
      }
      break;
    default:
      // Passes on keys not handled here, so the base class can still deal with them.
      QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace velmora::gui
