// The two ways the program runs: the window, and packing the command line's folders.
#pragma once

#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/Unit1.h"

class QApplication;

namespace app {

// Without a display (no DISPLAY or WAYLAND_DISPLAY and no platform chosen by the user) Qt is
// told to use a platform that needs none, so that command-line mode runs anywhere: the window
// gets the offscreen one; command-line mode, which never draws, the minimal one, which loads
// no fonts. Call before the application object is made.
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
  std::vector<std::string> Folders;    // for Pack, in order
  std::vector<std::string> Playlists;  // for Pack, in order, packed after the folders
  std::string Unknown;                 // for Usage: the first argument not understood
};
// An argument that names an existing folder is a folder to pack, whatever it looks like; a file
// ending in ".m3u" (any letter case) is a playlist, as a file manager's "Open with" hands them
// over; "--help" and "--version" ask for those texts; any other argument starting with "-" is
// a usage error. Other arguments are folders (that a pack then reports missing).
TStartRequest ParseArguments(const std::vector<std::string>& arguments);
std::string UsageText();
std::string VersionText();

// Packs each folder into folder + ".zip.mp3", then each playlist as a dropped one is packed, into
// its name with ".zip.mp3" for ".m3u", with a hidden main window that reads and writes the
// settings. A playlist whose names clash opens the m3u Editor when there is a display, and is
// skipped when there is none. An error of one item never stops the others. Returns kExitPacked,
// kExitFailed when any failed, else kExitSkipped when any was skipped.
int RunCommandLine(const TStartRequest& request, TAppPaths paths = TAppPaths::ForUser());

}  // namespace app
