/*
 * Decides from the command line whether the program opens its window or packs folders and
 * playlists, and runs either way. ParseArguments sorts the arguments into a TStartRequest.
 * RunWindow and RunCommandLine then build the main form and, when needed, the m3u Editor form.
 * Each form is published through the global Form1 or Form2 pointer for exactly as long as the
 * local object lives. In command-line mode the folders are packed first, then the playlists, and
 * Tally folds each item's outcome into failed and skipped flags that pick the exit status.
 */
#include "app/Application.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/Translation.h"
#include "app/Unit2.h"
#include "platform/Paths.h"

namespace app {
namespace {

// Only ASCII letters are lowercased, so "A.M3U" and "a.m3u" both qualify. The file must also
// exist, so a missing playlist path falls through to the folder branch of ParseArguments.
bool IsPlaylistFile(const std::string& path) {
  std::string ext = platform::ExtractFileExt(path);
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext == ".m3u" && platform::FileExists(path);
}

// Whether an item's outcome fails the run or marks it as skipped; says so on standard error.
void Tally(const std::string& argument, const TPackResult& result, bool& failed, bool& skipped) {
  // Flags are only ever set, never cleared, so they gather over all items. NothingToPack only
  // prints, so an empty folder still counts as packed. Failed sets its flag without printing here.
  switch (result.Outcome) {
    case TPackOutcome::Packed:
      break;
    case TPackOutcome::NothingToPack:
      std::cerr << "mupak: " << argument << ": " << FromQString(Tr("格納するファイルがありません"))
                << "\n";
      break;
    case TPackOutcome::Cancelled:
      std::cerr << "mupak: " << argument << ": " << FromQString(Tr("スキップしました")) << "\n";
      skipped = true;
      break;
    case TPackOutcome::Failed:
      failed = true;
      break;
  }
}

// An empty value counts as unset, so "DISPLAY=" behaves like no DISPLAY at all.
bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Makes a global window pointer name an object for as long as the object lives.
template <class T>
class TGlobalScope {
 public:
  // Holds a reference to the global pointer itself, so the destructor can reset that very variable
  // to null.
  TGlobalScope(T*& global, T& object) : global_(global) { global_ = &object; }
  ~TGlobalScope() { global_ = nullptr; }
  // Copying is refused because two scopes would each clear the same global.
  TGlobalScope(const TGlobalScope&) = delete;
  TGlobalScope& operator=(const TGlobalScope&) = delete;

 private:
  T*& global_;
};

}  // namespace

void ChoosePlatformForStart(bool commandLine) {
  // A platform the user chose is kept, and with a display Qt picks its own. Only otherwise is the
  // variable written, and overwriting is harmless because it is unset or empty.
  if (EnvironmentSet("QT_QPA_PLATFORM")) return;
  if (EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY")) return;
  ::setenv("QT_QPA_PLATFORM", commandLine ? "minimal" : "offscreen", 1);
}

int RunWindow(QApplication& application) {
  TForm1 form1;
  // Each scope is declared after its form, so on return each global is cleared before its form is
  // destroyed. form2 is also destroyed before form1, the parent it was given.
  TGlobalScope<TForm1> form1Scope(Form1, form1);
  TForm2 form2(&form1);
  TGlobalScope<TForm2> form2Scope(Form2, form2);
  form1.show();
  return application.exec();
}

// Worked examples: no arguments give Window. {"songs"} gives Pack with Folders {"songs"}, even
// when songs does not exist. {"-x"} with no folder "-x" gives Usage with "-x". An existing file
// "-a.m3u" is a playlist, because the playlist test comes before the option test. A folder named
// "x.m3u" is a folder, because that test excludes folders.
TStartRequest ParseArguments(const std::vector<std::string>& arguments) {
  TStartRequest request;
  if (arguments.empty()) return request;
  request.Kind = TStartRequest::TKind::Pack;
  for (const std::string& argument : arguments) {
    const bool option = !argument.empty() && argument[0] == '-';
    if (!platform::DirectoryExists(argument) && IsPlaylistFile(argument)) {
      request.Playlists.push_back(argument);
    } else if (!option || platform::DirectoryExists(argument)) {
      request.Folders.push_back(argument);
    } else if (argument == "--help") {
      // Returning here drops the folders and playlists gathered so far, and later arguments are
      // never looked at.
      return {TStartRequest::TKind::Help, {}, {}, {}};
    } else if (argument == "--version") {
      return {TStartRequest::TKind::Version, {}, {}, {}};
    } else {
      return {TStartRequest::TKind::Usage, {}, {}, argument};
    }
  }
  return request;
}

std::string UsageText() {
  return "Usage: mupak [FOLDER | PLAYLIST.m3u]...\n"
         "Without arguments MUPAK opens its window. With folders it packs each FOLDER into\n"
         "FOLDER.zip.mp3 beside it (stored, no compression) and ends without a window.\n"
         "Each PLAYLIST.m3u is packed after the folders, as a dropped playlist is, into\n"
         "PLAYLIST.zip.mp3 beside it.\n"
         "An argument that names an existing folder is always packed, even when it starts\n"
         "with \"-\".\n"
         "\n"
         "  --help     print this text and exit\n"
         "  --version  print the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0   every folder was packed (or had nothing to pack)\n"
         "  1   some folder could not be packed\n"
         "  2   none failed, but an existing archive was left as it was (no one answered the\n"
         "      overwrite question)\n"
         "  64  an unknown option; nothing was packed\n";
}

std::string VersionText() {
  return std::string("mupak ") + MUPAK_VERSION + "\n";
}

int RunCommandLine(const TStartRequest& request, TAppPaths paths) {
  constexpr const char* kExt = ".zip.mp3";
  bool failed = false;
  bool skipped = false;
  TForm1 form1(std::move(paths));
  TGlobalScope<TForm1> form1Scope(Form1, form1);
  form1.ShowsProgress = false;
  // The m3u Editor is made only when there are playlists: folders need none.
  std::optional<TForm2> form2;
  // The optionals let the editor and its scope be built in place only when needed. In this order,
  // the scope is destroyed before the form it points at.
  std::optional<TGlobalScope<TForm2>> form2Scope;
  if (!request.Playlists.empty()) {
    form2.emplace();
    form2Scope.emplace(Form2, *form2);
    // Nobody could answer the editor without a display: a clash skips the playlist.
    form2->Interactive = HaveDisplay();
  }
  for (const std::string& argument : request.Folders) {
    // The archive goes beside the folder even when the folder is named with a trailing "/".
    const std::string folder =
        platform::ExpandFileName(platform::ExcludeTrailingPathDelimiter(argument));
    // An empty argument is reported as missing by its own test, whatever its expanded path would
    // name.
    if (argument.empty() || !platform::DirectoryExists(folder)) {
      std::cerr << "mupak: " << argument << ": " << FromQString(Tr("フォルダがありません")) << "\n";
      failed = true;
      continue;
    }
    try {
      // For "/music/album/" the folder becomes "/music/album" and the archive
      // "/music/album.zip.mp3".
      Tally(argument, form1.PackFolderResult(folder, folder + kExt, kExt), failed, skipped);
    } catch (const std::exception& e) {
      // An error of the archiver component fails this folder; the others are still packed.
      ShowErrorBox(e.what());
      failed = true;
    }
  }
  for (const std::string& argument : request.Playlists) {
    const std::string playlist = platform::ExpandFileName(argument);
    try {
      Tally(argument,
            form1.PackPlaylistResult(playlist, platform::ChangeFileExt(playlist, kExt), kExt),
            failed, skipped);
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
      failed = true;
    }
  }
  // A failure outranks a skip: one failed folder plus one skipped playlist gives 1, not 2.
  if (failed) return kExitFailed;
  return skipped ? kExitSkipped : kExitPacked;
}

}  // namespace app
