#include "app/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace app {
namespace {

// Where the window's outer frame would be at its current position (before it is first shown,
// Qt knows no frame yet: then its own geometry stands for it).
QRect Frame(const QWidget& window) {
  return window.isVisible() ? window.frameGeometry() : QRect(window.pos(), window.size());
}

// The usable area of the screen holding most of rect, or the primary screen's.
QRect ScreenArea(const QRect& rect) {
  QRect best;
  int bestArea = -1;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry().intersected(rect);
    const int area = common.isEmpty() ? 0 : common.width() * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen->availableGeometry();
    }
  }
  if (bestArea <= 0 && QGuiApplication::primaryScreen()) {
    best = QGuiApplication::primaryScreen()->availableGeometry();
  }
  return best;
}

// Moves rect inside area (its top-left corner first when it is larger).
QPoint Inside(const QRect& rect, const QRect& area) {
  const int x = std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width()));
  const int y = std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height()));
  return {x, y};
}

}  // namespace

void KeepOnVisibleScreen(QWidget& window) {
  const QRect frame = Frame(window);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(frame)) return;
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  QRect centred = frame;
  centred.moveCenter(primary->availableGeometry().center());
  window.move(Inside(centred, primary->availableGeometry()));
}

void CentreOnOwner(QWidget& window, const QWidget& owner) {
  QRect frame = Frame(window);
  frame.moveCenter(Frame(owner).center());
  const QRect area = ScreenArea(frame);
  window.move(area.isEmpty() ? frame.topLeft() : Inside(frame, area));
}

}  // namespace app
