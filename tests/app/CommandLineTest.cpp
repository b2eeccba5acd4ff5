// The program itself, started with folder arguments: no display, no terminal. Each test runs a
// copy of the built program in a scratch folder, so that its settings file is the test's own.
#include <gtest/gtest.h>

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

  // Runs the program with no display and no terminal; returns its exit status.
  int RunMupak(const std::string& arguments) {
    int status = -1;
    stderr_ = apptest::Run("cd " + ShellQuoted(s.Path()) +
                               " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                               ShellQuoted(s / "bin/mupak") + " " + arguments + " </dev/null 2>&1",
                           &status);
    return status;
  }

  TScratch s;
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
  // The settings are written back as they were read.
  EXPECT_EQ(Lines(s / "bin/mupak.ini"),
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
  const std::vector<std::string> lines = Lines(s / "bin/mupak.ini");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "[MUPAK]");
  EXPECT_EQ(lines[1], "Ext=3");
  EXPECT_EQ(lines[7].substr(0, 4), "Top=");
}

TEST_F(CommandLine, ExitsWithOneWhenAnArgumentFailsAndPacksTheOthers) {
  ::symlink((s / "vanished.mp3").c_str(), (s / "A/broken.mp3").c_str());
  EXPECT_EQ(RunMupak("A missing B"), 1);
  EXPECT_FALSE(fs::exists(s / "A.zip.mp3"));
  EXPECT_TRUE(apptest::ZipTestPasses(s / "B.zip.mp3"));
  EXPECT_NE(stderr_.find("警告"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("missing"), std::string::npos) << stderr_;
}

TEST_F(CommandLine, AnExistingArchiveWithoutATerminalIsSkippedAndSaidSo) {
  WriteFile(s / "A.zip.mp3", "old");
  EXPECT_EQ(RunMupak("A B"), 0) << stderr_;
  EXPECT_EQ(apptest::ReadFile(s / "A.zip.mp3"), "old");
  EXPECT_TRUE(apptest::ZipTestPasses(s / "B.zip.mp3"));
  EXPECT_NE(stderr_.find("上書きしますか"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("キャンセル"), std::string::npos) << stderr_;
}

}  // namespace
