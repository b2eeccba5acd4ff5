// Keeping windows where the user can see them: a saved position may name a screen that is gone,
// and a dialog belongs over the window that opened it.
#pragma once

class QWidget;

namespace app {

// Leaves the window where it is when any part of it lies on a screen's usable area; otherwise
// centres it on the primary screen.
void KeepOnVisibleScreen(QWidget& window);

// Centres the window on its owner, then moves it as little as needed to lie wholly on the usable
// area of the screen it is on.
void CentreOnOwner(QWidget& window, const QWidget& owner);

}  // namespace app
