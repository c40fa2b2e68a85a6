// Window sizes that fit the screen a window is on, at any scale: a size asked for in
// logical pixels grows with the scale factor, and at 2x an 800x600 window no longer fits a
// laptop's screen.
#pragma once

#include <QSize>
#include <QWidget>

namespace velmora::gui {

// The room the screen of `window` leaves for windows (without panels and docks), in
// logical pixels.
QSize AvailableScreenSize(const QWidget* window);
// Resizes `window` to `wanted`, and sets its minimum size to `minimum`, each cut down to
// what the screen leaves room for; a window whose layout asks for more than that gets no
// more than the screen either.
void FitToScreen(QWidget* window, QSize wanted, QSize minimum = QSize());

}  // namespace velmora::gui
