// The program as a user installs it: `cmake --install` into a prefix, then run from there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AppTestSupport.h"

namespace {

using apptest::MakeFolder;
using apptest::ShellQuoted;
using apptest::TScratch;
using apptest::WriteFile;
using apptest::ZipNames;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

class Install : public ::testing::Test {
 protected:
  Install() {
    int status = -1;
    const std::string out = apptest::Run(std::string(MUPAK_CMAKE_COMMAND) + " --install " +
                                             ShellQuoted(MUPAK_BUILD_DIR) + " --prefix " +
                                             ShellQuoted(prefix) + " 2>&1",
                                         &status);
    EXPECT_EQ(status, 0) << out;
  }

  // Runs the installed program with no display and no terminal, as user (setpriv) when given,
  // with its home, configuration and temporary folders in the scratch folder.
  int RunInstalled(const std::string& arguments, const std::string& user = "") {
    int status = -1;
    const std::string as =
        user.empty() ? "" : "setpriv --reuid=" + user + " --regid=nogroup --clear-groups ";
    stderr_ = apptest::Run(
        "cd " + ShellQuoted(s.Path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM" +
            " -u LD_LIBRARY_PATH LC_ALL=ja_JP.UTF-8 HOME=" + ShellQuoted(s / "home") +
            " XDG_CONFIG_HOME=" + ShellQuoted(s / "home/.config") +
            " TMPDIR=" + ShellQuoted(s / "tmp") + " timeout -s KILL 60 " + as +
            ShellQuoted(prefix + "/bin/mupak") + " " + arguments + " </dev/null 2>&1",
        &status);
    return status;
  }

  TScratch s;
  const std::string prefix = s / "prefix";
  std::string stderr_;
};

TEST_F(Install, PutsTheProgramItsLibrariesDesktopEntryAndIconsInPlace) {
  for (const char* file :
       {"bin/mupak", "lib/mupak/ZIP32J.DLL", "lib/mupak/UNZIP32.DLL",
        "lib/mupak/libmupak-platform.so", "share/applications/mupak.desktop",
        "share/icons/hicolor/48x48/apps/mupak.png", "share/icons/hicolor/256x256/apps/mupak.png"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
  }
  const std::string entry = prefix + "/share/applications/mupak.desktop";
  int status = -1;
  const std::string out =
      apptest::Run("desktop-file-validate " + ShellQuoted(entry) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  const std::string text = apptest::ReadFile(entry);
  EXPECT_NE(text.find("\nExec=mupak %F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=inode/directory;audio/x-mpegurl;audio/mpegurl;\n"),
            std::string::npos)
      << text;
}

TEST_F(Install, RunsReadOnlyAsAnUnprivilegedUserAndPacksFoldersAndPlaylists) {
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is missing";
  MakeFolder(s / "album/sub");
  WriteFile(s / "album/a.mp3", std::string(3000, 'a'));
  WriteFile(s / "album/sub/b.mp3", "b");
  MakeFolder(s / "m");
  WriteFile(s / "m/song.mp3", "song");
  WriteFile(s / "m/list.m3u", "#EXTM3U\nsong.mp3\n../album/a.mp3\n");
  MakeFolder(s / "home");
  MakeFolder(s / "tmp");
  // Everything but the installed program belongs to the user; the program is root's, read-only.
  apptest::Run("chown -R nobody:nogroup " + ShellQuoted(s.Path()) + " && chown -R root:root " +
               ShellQuoted(prefix) + " && chmod -R a-w " + ShellQuoted(prefix));

  ASSERT_EQ(RunInstalled("album m/list.m3u", "nobody"), 0) << stderr_;
  EXPECT_EQ(ZipNames(s / "album.zip.mp3"), (Names{"a.mp3", "sub/b.mp3"}));
  EXPECT_EQ(ZipNames(s / "m/list.zip.mp3"), (Names{"001.song.mp3", "002.a.mp3"}));
  EXPECT_EQ(apptest::Lines(s / "home/.config/mupak/mupak.ini").front(), "[MUPAK]");
  // The playlist's work folder is gone (Qt may keep a runtime folder of its own there).
  for (const fs::directory_entry& entry : fs::directory_iterator(s / "tmp")) {
    EXPECT_EQ(entry.path().filename().string().rfind("mupak", 0), std::string::npos)
        << entry.path();
  }
  apptest::Run("chmod -R u+w " + ShellQuoted(prefix));
}

}  // namespace
