/*
 * Exercises the app's file and window helpers against real files in a scratch folder that each
 * test creates through TScratch. The string helpers for character counting, zero padding and path
 * joining are checked by value. UniqueFileName, ListFiles, ListFilesReporting and DeleteFolder are
 * checked by building small trees of files, read-only modes, FIFOs and symbolic links, then
 * comparing what comes back or what is left on disk. Listings are sorted before comparing, except
 * where a test checks the order itself. SetWindowStyle is checked by reading back the flags of a
 * QWidget that is never shown.
 */
#include "app/FuncUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>
#include <algorithm>

#include "AppTestSupport.h"
#include "platform/CodePage.h"

namespace {

using apptest::MakeFolder;
using apptest::TScratch;
using apptest::WriteFile;
namespace fs = std::filesystem;

TEST(CountChar, CountsWholeCharactersOnly) {
  EXPECT_EQ(app::CountChar(".zip.mp3", '.'), 2);
  EXPECT_EQ(app::CountChar("zip", '.'), 0);
  EXPECT_EQ(app::CountChar("", '.'), 0);
  // In CP932 the second byte of 表 (0x95 0x5C) is the byte of "\": it is not one.
  platform::TCodePageScope cp932(platform::TCodePage::Cp932);
  // Of the three 0x5C bytes, the first belongs to the two-byte character, so only the two
  // standalone backslashes are counted, giving 2.
  EXPECT_EQ(app::CountChar("\x95\x5C\\a\\", '\\'), 2);
}

// One row of the ZeroPad table: the number, the minimum width, and the text expected back.
struct ZeroPadCase {
  long long number;
  int width;
  const char* expected;
};

TEST(ZeroPad, PadsToTheWidthAndKeepsLongerNumbers) {
  // Padding only ever adds leading zeros. For example, 7 at width 3 gains two zeros to give 007,
  // while 1234 already has four digits and comes back unchanged, and width 0 adds none.
  for (const ZeroPadCase& c :
       {ZeroPadCase{7, 3, "007"}, ZeroPadCase{1234, 3, "1234"}, ZeroPadCase{1000, 3, "1000"},
        ZeroPadCase{42, 0, "42"}, ZeroPadCase{0, 3, "000"}, ZeroPadCase{999, 3, "999"}}) {
    // Streaming the number names the failing row, since one loop covers every case.
    EXPECT_EQ(app::ZeroPad(c.number, c.width), c.expected) << c.number;
  }
}

TEST(JoinPath, PutsExactlyOneDelimiter) {
  EXPECT_EQ(app::JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(app::JoinPath("/a/", "b"), "/a/b");
  // Joining onto the root must not give a double slash, so the trailing delimiter of / is reused.
  EXPECT_EQ(app::JoinPath("/", "b"), "/b");
}

TEST(UniqueFileName, FindsTheFirstFreeCounter) {
  TScratch s;
  const std::string album = s / "album.zip.mp3";
  // A free name is returned unchanged, with no counter added.
  EXPECT_EQ(app::UniqueFileName(album, ".zip.mp3"), album);  // nothing there
  WriteFile(album, "x");
  EXPECT_EQ(app::UniqueFileName(album, ".zip.mp3"), s / "album(1).zip.mp3");
  WriteFile(s / "album(1).zip.mp3", "x");
  WriteFile(s / "album(2).zip.mp3", "x");
  // With album, album(1) and album(2) taken, the search finds 1 and 2 occupied and stops at 3.
  EXPECT_EQ(app::UniqueFileName(album, ".zip.mp3"), s / "album(3).zip.mp3");
  ::unlink((s / "album(1).zip.mp3").c_str());  // a gap is reused
  // The counter search starts at 1 each time rather than after the highest counter in use, so
  // removing album(1) makes it the answer again even though album(2) exists.
  EXPECT_EQ(app::UniqueFileName(album, ".zip.mp3"), s / "album(1).zip.mp3");

  WriteFile(s / "my.songs.zip", "x");
  // The counter goes just before the given extension, not before the first dot, so the dot inside
  // my.songs stays in the stem.
  EXPECT_EQ(app::UniqueFileName(s / "my.songs.zip", ".zip"), s / "my.songs(1).zip");
  WriteFile(s / "albumzip", "x");
  // The extension is matched exactly as given, with no dot assumed, so the counter goes before the
  // trailing zip.
  EXPECT_EQ(app::UniqueFileName(s / "albumzip", "zip"), s / "albumzip(1)zip");
}

TEST(UniqueFileName, AFolderOfThatNameDoesNotCount) {
  TScratch s;
  MakeFolder(s / "album.zip.mp3");
  // Only a file occupying the name forces a counter; a folder of that name leaves the name
  // unchanged.
  EXPECT_EQ(app::UniqueFileName(s / "album.zip.mp3", ".zip.mp3"), s / "album.zip.mp3");
}

// Lists a folder with the flags the listing tests share and returns the entries in the order
// ListFiles produced them.
std::vector<std::string> Listed(const std::string& folder) {
  framework::TStringList list;
  // The list is seeded with a stale entry, so the callers' expected results also prove it was
  // emptied before being filled.
  list.Add("stale");
  app::ListFiles(folder, app::faAnyFile, true, true, list, true, true, false);
  return {list.begin(), list.end()};
}

TEST(ListFiles, ListsEverythingDepthFirstWithFoldersMarked) {
  TScratch s;
  const std::string album = s / "album";
  MakeFolder(album + "/sub/deeper");
  WriteFile(album + "/01.mp3", "1");
  WriteFile(album + "/.hidden", "h");
  WriteFile(album + "/sub/x.mp3", "x");
  WriteFile(album + "/sub/deeper/y.mp3", "y");
  WriteFile(album + "/readonly.mp3", "r");
  ::chmod((album + "/readonly.mp3").c_str(), 0444);

  const std::vector<std::string> listed = Listed(album);
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  // Hidden and read-only files are listed like any other, and folders carry a trailing slash that
  // files lack.
  EXPECT_EQ(sorted,
            (std::vector<std::string>{
                album + "/.hidden", album + "/01.mp3", album + "/readonly.mp3", album + "/sub/",
                album + "/sub/deeper/", album + "/sub/deeper/y.mp3", album + "/sub/x.mp3"}));
  // A folder's contents follow its own entry at once.
  const auto sub = std::find(listed.begin(), listed.end(), album + "/sub/");
  ASSERT_NE(sub, listed.end());
  // Finds the first entry lying under sub/ other than sub/ itself; it must be the entry right
  // after sub/.
  const auto firstInside = std::find_if(listed.begin(), listed.end(), [&](const std::string& p) {
    return p.rfind(album + "/sub/", 0) == 0 && p != album + "/sub/";
  });
  EXPECT_EQ(firstInside, sub + 1);
}

TEST(ListFiles, LinksAreEntriesAndNeverEntered) {
  TScratch s;
  MakeFolder(s / "album");
  MakeFolder(s / "elsewhere");
  WriteFile(s / "elsewhere/secret.mp3", "s");
  ::symlink((s / "elsewhere").c_str(), (s / "album/link").c_str());
  ::symlink((s / "elsewhere/secret.mp3").c_str(), (s / "album/song.mp3").c_str());
  std::vector<std::string> listed = Listed(s / "album");
  std::sort(listed.begin(), listed.end());
  // The folder link appears without a trailing slash and secret.mp3 never shows up, so the link
  // was listed as an entry but not descended into.
  EXPECT_EQ(listed, (std::vector<std::string>{s / "album/link", s / "album/song.mp3"}));
}

TEST(ListFiles, ClearAttributesMakesFilesWritable) {
  TScratch s;
  WriteFile(s / "a.mp3", "a");
  ::chmod((s / "a.mp3").c_str(), 0444);
  framework::TStringList list;
  // With the final argument true, the read-only file comes out writable; the list itself is not
  // checked here.
  app::ListFiles(s.Path(), app::faAnyFile, true, true, list, false, false, true);
  EXPECT_EQ(app::FileAttributesOf(s / "a.mp3") & app::faReadOnly, 0);
}

TEST(ListFiles, SpecialFilesAreReportedNotListedAndDanglingLinksAreListed) {
  TScratch s;
  MakeFolder(s / "album/sub");
  WriteFile(s / "album/01.mp3", "1");
  // The FIFO sits in a subfolder, so reporting it is shown to work below the top level.
  ASSERT_EQ(::mkfifo((s / "album/sub/pipe").c_str(), 0644), 0);
  ::symlink((s / "gone.mp3").c_str(), (s / "album/dangling.mp3").c_str());
  // Without the byte total the files are told by their kinds alone: the same list.
  for (const bool wantBytes : {true, false}) {
    SCOPED_TRACE(wantBytes);
    framework::TStringList list;
    app::TListReport report;
    report.WantBytes = wantBytes;
    ASSERT_TRUE(app::ListFilesReporting(s / "album", app::faAnyFile, true, true, list, true, true,
                                        false, report));
    std::vector<std::string> listed(list.begin(), list.end());
    std::sort(listed.begin(), listed.end());
    // The FIFO is absent, while the link to the missing gone.mp3 is present, so a link is listed
    // without needing a target.
    EXPECT_EQ(listed, (std::vector<std::string>{s / "album/01.mp3", s / "album/dangling.mp3",
                                                s / "album/sub/"}));
    EXPECT_EQ(report.SpecialFiles, std::vector<std::string>{s / "album/sub/pipe"});
    // Only 01.mp3 counts toward the total, with its single byte; the dangling link adds nothing,
    // and with WantBytes false the total stays 0.
    EXPECT_EQ(report.FileBytes, wantBytes ? 1u : 0u);
  }
}

TEST(ListFiles, AListFilledWithFoldersMarkedSaysItsEntriesWereExamined) {
  TScratch s;
  MakeFolder(s / "album/sub");
  WriteFile(s / "album/01.mp3", "12345");
  WriteFile(s / "album/sub/02.mp3", "678");
  ::symlink((s / "album/01.mp3").c_str(), (s / "album/link.mp3").c_str());
  for (const bool markFolders : {true, false}) {
    SCOPED_TRACE(markFolders);
    framework::TStringList list;
    app::TListReport report;
    ASSERT_TRUE(app::ListFilesReporting(s / "album", app::faAnyFile, true, true, list, true,
                                        markFolders, false, report));
    // Unmarked first-level folders could not be told from files.
    EXPECT_EQ(list.EntriesExamined(), markFolders);
    // The total is 5 bytes of 01.mp3, 3 of sub/02.mp3 and 5 more read through link.mp3, making 13
    // whether or not folders are marked.
    EXPECT_EQ(report.FileBytes, 13u);  // the two files, and the one the link to it reads
  }
  // Appended to names nobody examined, the list cannot say so.
  framework::TStringList mixed{"elsewhere.mp3"};
  app::TListReport report;
  ASSERT_TRUE(app::ListFilesReporting(s / "album", app::faAnyFile, true, false, mixed, true, true,
                                      false, report));
  EXPECT_FALSE(mixed.EntriesExamined());
  // A folder that cannot be listed leaves the list unsure.
  framework::TStringList failed;
  // The same report is reused here; only the returned false and the list's flag are checked.
  EXPECT_FALSE(app::ListFilesReporting(s / "missing", app::faAnyFile, true, true, failed, true,
                                       true, false, report));
  EXPECT_FALSE(failed.EntriesExamined());
}

TEST(ListFiles, FilesBelowPathsOfAnyLengthAreListed) {
  TScratch s;
  MakeFolder(s / "album");
  // Builds a chain of 24 nested folders with deep.mp3 at the bottom and returns the file's full
  // path.
  const std::string deep = mupak::testing::MakeDeepFile(s / "album", 24, 200, "deep.mp3", "d");
  // This guards the premise that the file's path is longer than 4096 bytes, the usual Linux
  // PATH_MAX.
  ASSERT_GT(deep.size(), 4096u);
  const std::vector<std::string> listed = Listed(s / "album");
  EXPECT_NE(std::find(listed.begin(), listed.end(), deep), listed.end());
  EXPECT_EQ(listed.size(), 25u);  // 24 folders and the file
}

TEST(ListFiles, AFolderThatCannotBeListedIsReportedNeverTakenAsEmpty) {
  TScratch s;
  MakeFolder(s / "album");
  framework::TStringList list;
  app::TListReport report;
  EXPECT_FALSE(app::ListFilesReporting(s / "album/missing", app::faAnyFile, true, true, list, true,
                                       true, false, report));
  // The failure names the folder that could not be opened and the errno it gave, here ENOENT
  // because the folder never existed.
  EXPECT_EQ(report.FailedFolder, s / "album/missing");
  EXPECT_EQ(report.Error, ENOENT);
}

TEST(DeleteFolder, RemovesTheTreeWithReadOnlyFilesButNotWhatALinkPointsTo) {
  TScratch s;
  const std::string album = s / "album";
  MakeFolder(album + "/a/b/c");
  WriteFile(album + "/a/b/c/deep.mp3", "d");
  WriteFile(album + "/ro.mp3", "r");
  ::chmod((album + "/ro.mp3").c_str(), 0444);
  ::chmod((album + "/a/b").c_str(), 0555);
  MakeFolder(s / "keep");
  WriteFile(s / "keep/precious.mp3", "p");
  ::symlink((s / "keep").c_str(), (album + "/a/link").c_str());

  // With false, the folder's contents are removed but the folder stays. The read-only file and the
  // 0555 folder a/b do not stop removal, and the link is removed without touching keep.
  app::DeleteFolder(album, false);
  EXPECT_TRUE(fs::exists(album));
  EXPECT_TRUE(fs::is_empty(album));
  EXPECT_TRUE(fs::exists(s / "keep/precious.mp3"));

  // With true, the now-empty folder itself is removed as well.
  app::DeleteFolder(album, true);
  EXPECT_FALSE(fs::exists(album));
}

TEST(DeleteFolder, ALinkToAFolderIsRemovedAsTheLink) {
  TScratch s;
  MakeFolder(s / "real");
  WriteFile(s / "real/a.mp3", "a");
  ::symlink((s / "real").c_str(), (s / "link").c_str());
  app::DeleteFolder(s / "link", true);
  // symlink_status looks at the link itself, so this checks that the link is gone, while the next
  // line shows its target's file survives.
  EXPECT_FALSE(fs::exists(fs::symlink_status(s / "link")));
  EXPECT_TRUE(fs::exists(s / "real/a.mp3"));
}

TEST(SetWindowStyle, KindsAddAndRemoveTheTitleBarButtons) {
  QWidget window;
  // Reads back one title-bar hint from the window's current flags.
  auto has = [&](Qt::WindowType hint) { return window.windowFlags().testFlag(hint); };
  app::SetWindowStyle(&window, 0);
  EXPECT_TRUE(has(Qt::WindowMinimizeButtonHint) && has(Qt::WindowMaximizeButtonHint));
  app::SetWindowStyle(&window, 2);
  EXPECT_TRUE(has(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(has(Qt::WindowMaximizeButtonHint));
  // Returning to kind 0 means kind 3 starts with both buttons and must take the minimize button
  // away.
  app::SetWindowStyle(&window, 0);
  app::SetWindowStyle(&window, 3);
  EXPECT_FALSE(has(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(has(Qt::WindowMaximizeButtonHint));
  app::SetWindowStyle(&window, 1);
  EXPECT_FALSE(has(Qt::WindowMinimizeButtonHint) || has(Qt::WindowMaximizeButtonHint));
  // Kind 7 lies outside the kinds used above and ends with neither button, like kind 1.
  app::SetWindowStyle(&window, 7);
  EXPECT_FALSE(has(Qt::WindowMinimizeButtonHint) || has(Qt::WindowMaximizeButtonHint));
}

}  // namespace
