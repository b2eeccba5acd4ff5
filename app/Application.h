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

// Exit statuses of command-line mode.
inline constexpr int kExitPacked = 0;   // every folder packed, or had nothing to pack
inline constexpr int kExitFailed = 1;   // some folder failed
inline constexpr int kExitSkipped = 2;  // none failed, but some existing archive was not replaced
inline constexpr int kExitUsage = 64;   // an unknown option: nothing was packed

// What the command line asks for, decided from the arguments as the program got them (before
// Qt takes out what looks like its own options).
struct TStartRequest {
  enum class TKind { Window, Pack, Help, Version, Usage };
  TKind Kind = TKind::Window;
  std::vector<std::string> Folders;  // for Pack, in order
  std::string Unknown;               // for Usage: the first argument not understood
};
// An argument that names an existing folder is a folder to pack, whatever it looks like;
// "--help" and "--version" ask for those texts; any other argument starting with "-" is a usage
// error. Other arguments are folders (that a pack then reports missing).
TStartRequest ParseArguments(const std::vector<std::string>& arguments);
std::string UsageText();
std::string VersionText();

// Packs each argument as a folder into argument + ".zip.mp3" with a hidden main window that
// reads and writes the settings. An error of one folder never stops the others. Returns
// kExitPacked, kExitFailed when any failed, else kExitSkipped when any was skipped.
int RunCommandLine(const std::vector<std::string>& arguments,
                   TAppPaths paths = TAppPaths::ForUser());

}  // namespace app
