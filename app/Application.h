// The two ways the program runs: the window, and packing the command line's folders.
#pragma once

#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/Unit1.h"

class QApplication;

namespace app {

// Without a display (no DISPLAY or WAYLAND_DISPLAY and no platform chosen by the user) Qt is
// told to use its offscreen platform, so that command-line mode runs anywhere. Call before
// the application object is made.
void ChoosePlatformForStart(bool commandLine);

// Creates Form1 and Form2, shows the main window and runs until it is closed.
int RunWindow(QApplication& application);

// Packs each argument as a folder into argument + ".zip.mp3" with a hidden main window that
// reads and writes the settings. Returns 0 when every argument was packed (or had nothing to
// pack or was skipped by the user), 1 when any failed.
int RunCommandLine(const std::vector<std::string>& arguments, TAppPaths paths = TAppPaths::BesideExecutable());

}  // namespace app
