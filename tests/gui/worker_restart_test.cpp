// The worker restarted with the right to read devices comes back to the selection page with
// the device the user chose selected: its disk row, or the same volume of that disk, in the
// view (local drives shown or not) the user had.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>

#include "gui/main_window.h"
#include "gui/selection_page.h"
#include "support/image_fixture.h"

namespace velmora::gui {
namespace {

struct SelectCase {
  const char* name;
  int volume;
  bool showLocal;
  const char* rowText;  // what the selected row's first column shows
};

class RestartedWorkerTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(RestartedWorkerTest, SelectsTheChosenDeviceAgain) {
  const SelectCase& c = GetParam();
  test::ImageFixture card("demo/card.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  ASSERT_TRUE(selection->SelectDevice({card.Path(), c.volume, c.showLocal}));
  EXPECT_EQ(window.PageCount(), 1);
  EXPECT_EQ(selection->ShowsLocal(), c.showLocal);
  const QModelIndex current = selection->List()->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_TRUE(current.data().toString().contains(QLatin1String(c.rowText)))
      << current.data().toString().toStdString();
  // A device that is not there any more selects nothing.
  EXPECT_FALSE(selection->SelectDevice({"/dev/velmora-no-such-disk", -1, c.showLocal}));
}

INSTANTIATE_TEST_SUITE_P(Choices, RestartedWorkerTest,
                         ::testing::Values(SelectCase{"CardVolumeInItsDisksPlace", 0, false, "FAT32"},
                                           SelectCase{"VolumeWithLocalDrivesShown", 0, true, "FAT32"},
                                           SelectCase{"DiskRowWithLocalDrivesShown", -1, true, "card.img"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::gui
