#include "app/screens/thumbnail_badge.h"

#include <QPen>

#include "filetree/file_flags.h"
#include "filetree/file_properties.h"

namespace velmora {

ThumbnailBadges BadgesOf(CFileNode* node) {
  ThumbnailBadges badges;
  IFileProperties* properties = node != nullptr ? node->GetProperties() : nullptr;
  if (properties == nullptr) return badges;
  badges.deleted = (properties->GetState() & FILE_STATE_DELETED) != 0;
  badges.damaged = node->damaged;
  return badges;
}

QRect ThumbnailBadgeRect(const QRect& face, int index) {
  return QRect(face.topLeft() + QPoint(4 + index * (THUMBNAIL_BADGE_SIZE + 4), 4),
               QSize(THUMBNAIL_BADGE_SIZE, THUMBNAIL_BADGE_SIZE));
}

bool IsDarkTheme(const QPalette& palette) {
  return palette.color(QPalette::Text).lightness() > palette.color(QPalette::Base).lightness();
}

// The deleted badge is the theme's text colour softened a little: dark on a light ground,
// light on a dark one; the damaged badge keeps the damage mark's orange-red of the lists.
QColor DeletedBadgeFill(const QPalette& palette) {
  const QColor text = palette.color(QPalette::Text);
  const QColor base = palette.color(QPalette::Base);
  return QColor((text.red() * 4 + base.red()) / 5, (text.green() * 4 + base.green()) / 5,
                (text.blue() * 4 + base.blue()) / 5);
}

QColor DamagedBadgeFill(const QPalette& palette) {
  return IsDarkTheme(palette) ? QColor(0xff, 0x8a, 0x50) : QColor(0xd0, 0x30, 0x00);
}

QColor BadgeMarkColour(const QPalette& palette) { return palette.color(QPalette::Base); }

namespace {

void PaintDeleted(QPainter& painter, const QRect& rect, const QPalette& palette) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(DeletedBadgeFill(palette));
  painter.drawRoundedRect(rect, 4, 4);
  painter.setPen(QPen(BadgeMarkColour(palette), 2, Qt::SolidLine, Qt::RoundCap));
  const QRectF cross = QRectF(rect).adjusted(4.5, 4.5, -4.5, -4.5);
  painter.drawLine(cross.topLeft(), cross.bottomRight());
  painter.drawLine(cross.topRight(), cross.bottomLeft());
}

void PaintDamaged(QPainter& painter, const QRect& rect, const QPalette& palette) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(DamagedBadgeFill(palette));
  painter.drawRoundedRect(rect, 4, 4);
  painter.setBrush(BadgeMarkColour(palette));
  const QPointF top = QRectF(rect).center() - QPointF(1, 5);
  painter.drawRect(QRectF(top, QSizeF(2, 6)));
  painter.drawRect(QRectF(top + QPointF(0, 8), QSizeF(2, 2)));
}

}  // namespace

void PaintThumbnailBadges(QPainter& painter, const QRect& face, ThumbnailBadges badges,
                          const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  int index = 0;
  if (badges.deleted) PaintDeleted(painter, ThumbnailBadgeRect(face, index++), palette);
  if (badges.damaged) PaintDamaged(painter, ThumbnailBadgeRect(face, index++), palette);
  painter.restore();
}

}  // namespace velmora
