// The small badges in a thumbnail's top-left corner that say what the picture alone does
// not: the file was deleted (a cross), its data is damaged (an exclamation mark). Their
// colours come from the palette passed in, so they read in light and dark themes alike.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRect>

#include "filetree/file_node.h"

namespace velmora {

struct ThumbnailBadges {
  bool deleted = false;
  bool damaged = false;
  bool Any() const { return deleted || damaged; }
};

ThumbnailBadges BadgesOf(CFileNode* node);

inline constexpr int THUMBNAIL_BADGE_SIZE = 16;

// The place of badge `index` (0 the first shown) on a face whose top-left corner is that of
// `face`: side by side, 4 pixels in from the corner and apart.
QRect ThumbnailBadgeRect(const QRect& face, int index);

// Whether `palette` is a dark theme's: its text lighter than its ground.
bool IsDarkTheme(const QPalette& palette);

// The fill and the mark of each badge in `palette`.
QColor DeletedBadgeFill(const QPalette& palette);
QColor DamagedBadgeFill(const QPalette& palette);
QColor BadgeMarkColour(const QPalette& palette);

// Draws the badges present, deleted first.
void PaintThumbnailBadges(QPainter& painter, const QRect& face, ThumbnailBadges badges,
                          const QPalette& palette);

}  // namespace velmora
