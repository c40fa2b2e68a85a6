#include "gui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora::gui {
namespace {

// The window manager's frame and title bar take room beyond the window's own size.
constexpr int FRAME_ROOM = 40;

}  // namespace

QSize AvailableScreenSize(const QWidget* window) {
  QScreen* screen = window != nullptr ? window->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  return screen->availableGeometry().size();
}

void FitToScreen(QWidget* window, QSize wanted, QSize minimum) {
  const QSize available = AvailableScreenSize(window);
  if (!available.isValid()) {
    if (minimum.isValid()) window->setMinimumSize(minimum);
    window->resize(wanted);
    return;
  }
  const QSize room = (available - QSize(FRAME_ROOM / 2, FRAME_ROOM)).expandedTo(QSize(1, 1));
  const QSize size = wanted.boundedTo(room);
  if (minimum.isValid()) window->setMinimumSize(minimum.boundedTo(size));
  window->resize(size);
}

}  // namespace velmora::gui
