// The program itself, started with folder arguments: no display, no terminal. Each test runs a
// copy of the built program in a scratch folder, so that its settings file is the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "AppTestSupport.h"

namespace {

using apptest::Lines;
using apptest::MakeFolder;
using apptest::ShellQuoted;
using apptest::TScratch;
using apptest::WriteFile;
using apptest::ZipNames;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
 protected:
  CommandLine() {
    const std::string build = MUPAK_BUILD_DIR;
    MakeFolder(s / "bin");
    fs::copy_file(build + "/mupak", s / "bin/mupak");
    fs::permissions(s / "bin/mupak", fs::perms::owner_all);
    // The libraries it loads from its own folder.
    for (const char* lib : {"libmupak-platform.so", "ZIP32J.DLL", "UNZIP32.DLL"}) {
      fs::create_symlink(build + "/" + lib, s / ("bin/" + std::string(lib)));
    }
    for (const char* name : {"A", "B"}) {
      MakeFolder(s / (std::string(name) + "/sub"));
      WriteFile(s / (std::string(name) + "/a.mp3"), std::string(5000, 'a'));
      WriteFile(s / (std::string(name) + "/sub/b.mp3"), "b");
    }
  }

  // Runs the program with no display and no terminal; returns its exit status. A run that does
  // not end by itself is stopped (status 124); asUser runs it as that user (setpriv).
  int RunMupak(const std::string& arguments, const std::string& asUser = "") {
    int status = -1;
    const std::string user =
        asUser.empty() ? "" : "setpriv --reuid=" + asUser + " --regid=nogroup --clear-groups ";
    stderr_ = apptest::Run(
        "cd " + ShellQuoted(s.Path()) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=" + locale_ +
            " XDG_CONFIG_HOME=" + ShellQuoted(s / "config") + " " + "timeout -s KILL 60 " + user +
            ShellQuoted(s / "bin/mupak") + " " + arguments + " </dev/null 2>&1",
        &status);
    return status;
  }

  // The scratch folder handed to an unprivileged user, for tests where permissions must count
  // (root reads every folder). False when setpriv is missing.
  bool HandToNobody() {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return false;
    apptest::Run("chown -R nobody:nogroup " + ShellQuoted(s.Path()));
    return true;
  }

  TScratch s;
  std::string locale_ = "ja_JP.UTF-8";  // the texts the tests look for are the Japanese ones
  const std::string kSettings = s / "config/mupak/mupak.ini";
  std::string stderr_;
};

TEST_F(CommandLine, PacksEachFolderBesideItStoredWhateverTheSettingsSay) {
  WriteFile(s / "bin/mupak.ini",
            "[MUPAK]\nExt=4\nCustomExt=.x\nDefrost=2\nDefrostFolder=" + (s / "nowhere") +
                "\nSaveDropFolder=0\nDeleteDropFolder=1\nTop=10\nLeft=20\n");
  ASSERT_EQ(RunMupak(ShellQuoted(s / "A") + " B/"), 0) << stderr_;
  for (const char* name : {"A", "B"}) {
    const std::string archive = s / (std::string(name) + ".zip.mp3");
    EXPECT_TRUE(apptest::ZipTestPasses(archive)) << archive << "\n" << stderr_;
    EXPECT_EQ(ZipNames(archive), (Names{"a.mp3", "sub/b.mp3"}));
    EXPECT_EQ(apptest::ZipMethods(archive), std::set<std::string>{"none (stored)"});
    EXPECT_TRUE(fs::exists(s / (std::string(name) + "/a.mp3")));  // never deleted
  }
  EXPECT_FALSE(fs::exists(s / "A.zip"));
  // The settings beside the program were taken over and are written back as they were read,
  // into the user's configuration folder; the old file stays as it was.
  EXPECT_EQ(Lines(s / "bin/mupak.ini").size(), 9u);
  EXPECT_EQ(Lines(s / "bin/mupak.ini")[7], "Top=10");
  EXPECT_EQ(Lines(kSettings),
            (std::vector<std::string>{"[MUPAK]", "Ext=4", "CustomExt=.x", "Defrost=2",
                                      "DefrostFolder=" + (s / "nowhere"), "SaveDropFolder=0",
                                      "DeleteDropFolder=1", "Top=10", "Left=20"}));
}

TEST_F(CommandLine, StoresTheFoldersNameWhenTheSettingsSaySo) {
  WriteFile(s / "bin/mupak.ini", "[MUPAK]\nSaveDropFolder=1\n");
  ASSERT_EQ(RunMupak("A"), 0) << stderr_;
  EXPECT_EQ(ZipNames(s / "A.zip.mp3"), (Names{"A/a.mp3", "A/sub/b.mp3"}));
}

TEST_F(CommandLine, WritesTheSettingsFileOnItsFirstRun) {
  ASSERT_EQ(RunMupak("A"), 0) << stderr_;
  const std::vector<std::string> lines = Lines(kSettings);
  EXPECT_FALSE(fs::exists(s / "bin/mupak.ini"));  // nothing is written beside the program
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "[MUPAK]");
  EXPECT_EQ(lines[1], "Ext=3");
  EXPECT_EQ(lines[7].substr(0, 4), "Top=");
}

TEST_F(CommandLine, ExitsWithOneWhenAnArgumentFailsAndPacksTheOthers) {
  apptest::MakeUnpackableFile(s / "A");
  EXPECT_EQ(RunMupak("A missing B"), 1);
  EXPECT_FALSE(fs::exists(s / "A.zip.mp3"));
  EXPECT_TRUE(apptest::ZipTestPasses(s / "B.zip.mp3"));
  EXPECT_NE(stderr_.find("警告"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("missing"), std::string::npos) << stderr_;
}

TEST_F(CommandLine, AnExistingArchiveWithoutATerminalIsSkippedAndSaidSo) {
  WriteFile(s / "A.zip.mp3", "old");
  EXPECT_EQ(RunMupak("A B"), 2) << stderr_;  // skipped without failing
  EXPECT_EQ(apptest::ReadFile(s / "A.zip.mp3"), "old");
  EXPECT_TRUE(apptest::ZipTestPasses(s / "B.zip.mp3"));
  EXPECT_NE(stderr_.find("上書きしますか"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("キャンセル"), std::string::npos) << stderr_;
}

TEST_F(CommandLine, SpecialFilesAreLeftOutNamedOnStandardErrorAndNeverWaitedFor) {
  ASSERT_EQ(::mkfifo((s / "A/sub/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((s / "A/fifo.mp3").c_str(), 0644), 0);
  EXPECT_EQ(RunMupak("A"), 0) << stderr_;
  EXPECT_EQ(ZipNames(s / "A.zip.mp3"), (Names{"a.mp3", "sub/b.mp3"}));
  EXPECT_NE(stderr_.find(s / "A/sub/pipe"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find(s / "A/fifo.mp3"), std::string::npos) << stderr_;
}

TEST_F(CommandLine, AFolderThatCannotBeListedFailsItsPackAndWritesNothing) {
  if (!HandToNobody()) GTEST_SKIP() << "setpriv is missing: as root every folder is readable";
  const struct {
    const char* Name;
    const char* Locked;  // made unreadable
  } cases[] = {{"a locked subfolder", "A/sub"}, {"the locked folder itself", "A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(s / "A.zip.mp3");
    fs::remove(s / "B.zip.mp3");
    ASSERT_EQ(::chmod((s / c.Locked).c_str(), 0), 0);
    EXPECT_EQ(RunMupak("A B", "nobody"), 1) << stderr_;
    EXPECT_FALSE(fs::exists(s / "A.zip.mp3"));
    EXPECT_NE(stderr_.find(s / c.Locked), std::string::npos) << stderr_;
    EXPECT_TRUE(apptest::ZipTestPasses(s / "B.zip.mp3")) << stderr_;
    ASSERT_EQ(::chmod((s / c.Locked).c_str(), 0755), 0);
    EXPECT_TRUE(fs::exists(s / "A/sub/b.mp3"));
  }
}

TEST_F(CommandLine, FilesBelowPathsLongerThanOneSystemCallTakesAreNeverSilentlyLeftOut) {
  const std::string deep = mupak::testing::MakeDeepFile(s / "A/sub", 24, 200, "deep.mp3", "deep");
  ASSERT_GT(deep.size(), 4096u);
  const int status = RunMupak("A");
  const std::string stored = deep.substr((s / "A/").size());
  if (status != 0) {
    // The program hands the file over; a library that cannot read so deep fails the pack and
    // says which file it could not read.
    EXPECT_EQ(status, 1) << stderr_;
    EXPECT_NE(stderr_.find(stored.substr(0, 200)), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(s / "A.zip.mp3"));
    return;
  }
  apptest::Run(
      "python3 -c 'import sys,zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1])"
      ".namelist()))' " +
      ShellQuoted(s / "A.zip.mp3") + " > " + ShellQuoted(s / "names.txt"));
  const Names members = apptest::Lines(s / "names.txt");
  EXPECT_NE(std::find(members.begin(), members.end(), stored), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), "a.mp3"), members.end());
}

TEST_F(CommandLine, FoldersNamedLikeQtOptionsArePackedAsFolders) {
  for (const char* name : {"-reverse", "-style", "plain"}) {
    MakeFolder(s / name);
    WriteFile(s / (std::string(name) + "/x.mp3"), name);
  }
  EXPECT_EQ(RunMupak("-reverse"), 0) << stderr_;
  EXPECT_EQ(ZipNames(s / "-reverse.zip.mp3"), Names{"x.mp3"});
  EXPECT_EQ(RunMupak("-style plain"), 0) << stderr_;
  EXPECT_EQ(ZipNames(s / "-style.zip.mp3"), Names{"x.mp3"});
  EXPECT_EQ(ZipNames(s / "plain.zip.mp3"), Names{"x.mp3"});
}

TEST_F(CommandLine, PlaylistsArePackedAfterTheFoldersAsFromADrop) {
  // As a file manager's "Open with" hands them over: playlists and folders mixed.
  MakeFolder(s / "m/sub");
  WriteFile(s / "m/song.mp3", "song");
  WriteFile(s / "m/sub/other.mp3", "other");
  WriteFile(s / "m/Best.M3U", "#EXTM3U\nsong.mp3\nmissing.mp3\nsub/other.mp3\n");
  ASSERT_EQ(RunMupak(ShellQuoted(s / "m/Best.M3U") + " A"), 0) << stderr_;
  EXPECT_EQ(ZipNames(s / "m/Best.zip.mp3"), (Names{"001.song.mp3", "002.other.mp3"}));
  EXPECT_TRUE(apptest::ZipTestPasses(s / "A.zip.mp3"));
  // Clashing names with nobody to answer the editor: that playlist is skipped.
  WriteFile(s / "m/clash.m3u", "song.mp3\nsub/song.mp3\n");
  WriteFile(s / "m/sub/song.mp3", "another song");
  EXPECT_EQ(RunMupak("m/clash.m3u"), 2) << stderr_;
  EXPECT_FALSE(fs::exists(s / "m/clash.zip.mp3"));
}

TEST_F(CommandLine, TextsAreEnglishOutsideAJapaneseLocale) {
  WriteFile(s / "A.zip.mp3", "old");
  for (const char* locale : {"C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    locale_ = locale;
    EXPECT_EQ(RunMupak("A missing"), 1) << stderr_;
    const bool japanese = locale_[0] == 'j';
    for (const auto& [english, japaneseText] : {std::pair{"Overwrite it?", "上書きしますか"},
                                                {"Cancel", "キャンセル"},
                                                {"no such folder", "フォルダがありません"}}) {
      EXPECT_EQ(stderr_.find(english) != std::string::npos, !japanese) << stderr_;
      EXPECT_EQ(stderr_.find(japaneseText) != std::string::npos, japanese) << stderr_;
    }
  }
}

TEST_F(CommandLine, HelpVersionAndUnknownOptions) {
  const struct {
    const char* Arguments;
    int Status;
    const char* Says;
  } cases[] = {
      {"--help", 0, "Exit status"},
      {"A --help", 0, "Usage: mupak"},
      {"--version", 0, "mupak "},
      {"-x", 64, "Usage: mupak"},
      {"A --no-such-option B", 64, "--no-such-option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments);
    EXPECT_EQ(RunMupak(c.Arguments), c.Status) << stderr_;
    EXPECT_NE(stderr_.find(c.Says), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(s / "A.zip.mp3"));  // nothing is packed
  }
}

TEST_F(CommandLine, AnErrorOfOneFolderNeverStopsTheOthers) {
  WriteFile(s / "A/say \"hi\".mp3", "a name the archiver cannot be given");
  EXPECT_EQ(RunMupak("A B"), 1) << stderr_;
  EXPECT_FALSE(fs::exists(s / "A.zip.mp3"));
  EXPECT_TRUE(apptest::ZipTestPasses(s / "B.zip.mp3")) << stderr_;
}

TEST_F(CommandLine, AFailureOutweighsASkip) {
  WriteFile(s / "A.zip.mp3", "old");
  EXPECT_EQ(RunMupak("A missing"), 1) << stderr_;
  EXPECT_EQ(apptest::ReadFile(s / "A.zip.mp3"), "old");
}

}  // namespace
