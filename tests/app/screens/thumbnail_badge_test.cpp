// The deleted and damaged badges of thumbnails, painted offscreen into images of a light and
// a dark theme's ground: which badges a file gets, where they go, and that each stands out
// from the ground in both themes.
#include "app/screens/thumbnail_badge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <ostream>
#include <string>

#include "filetree/file_flags.h"
#include "filetree/my_file_properties.h"
#include "qt_test_environment.h"

namespace velmora {
namespace {

QPalette Theme(QColor base, QColor text) {
  QPalette palette;
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::Text, text);
  return palette;
}

const QRect FACE(10, 10, 110, 110);

QImage Paint(ThumbnailBadges badges, const QPalette& palette) {
  QImage image(140, 140, QImage::Format_RGB32);
  image.fill(palette.color(QPalette::Base));
  QPainter painter(&image);
  PaintThumbnailBadges(painter, FACE, badges, palette);
  return image;
}

// Differences in lightness, 0 to 255.
int Contrast(QColor a, QColor b) { return std::abs(a.lightness() - b.lightness()); }

struct BadgeRow {
  const char* testName;
  uint8_t state;
  bool damaged;
  bool deleted;
  bool damagedBadge;
};

void PrintTo(const BadgeRow& row, std::ostream* out) { *out << row.testName; }

class Badges : public ::testing::TestWithParam<BadgeRow> {};

TEST_P(Badges, OfTheFile) {
  const BadgeRow& row = GetParam();
  auto* properties = new CMyFileProperties(u"IMG_0001.JPG");
  properties->SetState(row.state);
  CFileNode node;
  node.SetProperties(properties);
  node.damaged = row.damaged;
  const ThumbnailBadges badges = BadgesOf(&node);
  EXPECT_EQ(badges.deleted, row.deleted);
  EXPECT_EQ(badges.damaged, row.damagedBadge);
  node.SetProperties(nullptr);
  delete properties;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Badges,
    ::testing::Values(BadgeRow{"Existing", 0, false, false, false},
                      BadgeRow{"Deleted", FILE_STATE_DELETED, false, true, false},
                      BadgeRow{"DeletedWithAGuessedName", FILE_STATE_DELETED | FILE_STATE_GUESSED_NAME, false,
                               true, false},
                      BadgeRow{"Carved", FILE_STATE_RAW, false, false, false},
                      BadgeRow{"Damaged", 0, true, false, true},
                      BadgeRow{"DeletedAndDamaged", FILE_STATE_DELETED, true, true, true}),
    [](const ::testing::TestParamInfo<BadgeRow>& info) { return std::string(info.param.testName); });

TEST(BadgesOfNothing, NoNodeNoBadge) { EXPECT_FALSE(BadgesOf(nullptr).Any()); }

struct ThemeRow {
  const char* testName;
  QColor base;
  QColor text;
  bool dark;
};

void PrintTo(const ThemeRow& row, std::ostream* out) { *out << row.testName; }

class BadgeThemes : public ::testing::TestWithParam<ThemeRow> {};

TEST_P(BadgeThemes, EachBadgeStandsOutAndItsMarkToo) {
  const ThemeRow& row = GetParam();
  const QPalette palette = Theme(row.base, row.text);
  EXPECT_EQ(IsDarkTheme(palette), row.dark);
  // No badge: nothing painted.
  const QImage none = Paint({}, palette);
  QImage ground(none.size(), none.format());
  ground.fill(row.base);
  EXPECT_EQ(none, ground);

  const QImage both = Paint({true, true}, palette);
  const QRect deleted = ThumbnailBadgeRect(FACE, 0);
  const QRect damaged = ThumbnailBadgeRect(FACE, 1);
  EXPECT_FALSE(deleted.intersects(damaged));
  EXPECT_TRUE(FACE.contains(deleted) && FACE.contains(damaged));
  for (const QRect& badge : {deleted, damaged}) {
    SCOPED_TRACE(badge.x());
    // The badge's fill (near its corner, off the mark) stands out from the ground...
    const QColor fill = both.pixelColor(badge.topLeft() + QPoint(3, 8));
    EXPECT_GE(Contrast(fill, row.base), 60);
    // ... and its mark (the middle) from the fill.
    const QColor mark = both.pixelColor(badge.center() + QPoint(0, badge == deleted ? 0 : -2));
    EXPECT_GE(Contrast(mark, fill), 60);
    // Outside the badges the ground is untouched.
    EXPECT_EQ(both.pixelColor(badge.bottomRight() + QPoint(0, 6)), row.base);
  }
  // A lone damaged badge takes the first place.
  const QImage lone = Paint({false, true}, palette);
  EXPECT_EQ(lone.pixelColor(deleted.topLeft() + QPoint(3, 8)),
            both.pixelColor(damaged.topLeft() + QPoint(3, 8)));
  EXPECT_EQ(lone.pixelColor(damaged.topLeft() + QPoint(3, 8)), row.base);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, BadgeThemes,
    ::testing::Values(ThemeRow{"Light", QColor(255, 255, 255), QColor(0, 0, 0), false},
                      ThemeRow{"AdwaitaDark", QColor(0x2d, 0x2d, 0x2d), QColor(0xff, 0xff, 0xff), true},
                      ThemeRow{"DarkGrey", QColor(0x1e, 0x1e, 0x1e), QColor(0xdd, 0xdd, 0xdd), true}),
    [](const ::testing::TestParamInfo<ThemeRow>& info) { return std::string(info.param.testName); });

}  // namespace
}  // namespace velmora
