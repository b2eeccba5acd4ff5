// The m3u Editor and playlists dropped on the main window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "framework/MessageBox.h"
#include "platform/Paths.h"

namespace {

using apptest::Drop;
using apptest::MakeFolder;
using apptest::TScratch;
using apptest::TWindows;
using apptest::WriteFile;
using apptest::ZipNames;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Every test gets a scratch folder holding m/song.mp3 and m/sub/song.mp3, two files with the same
// name in different folders, so a playlist that names both makes a name clash. It also holds
// x/other.mp3, which lies outside the playlist's folder and is reached by an absolute path.
class Playlist : public ::testing::Test {
 protected:
  Playlist() {
    MakeFolder(s / "m/sub");
    MakeFolder(s / "x");
    WriteFile(s / "m/song.mp3", "song in m");
    WriteFile(s / "m/sub/song.mp3", "song in sub");
    WriteFile(s / "x/other.mp3", "other");
  }
  // ListUp leaves the playlist's folder current, as
  // TheEditorMarksClashingNamesAndSkipsCommentsAndMissingFiles checks, so the root is made current
  // again. Otherwise the next test would start inside this test's scratch folder.
  ~Playlist() override { platform::SetCurrentDir("/"); }

  // Runs the action once the editor is shown modally.
  void WhenEditorShows(std::function<void(app::TForm2&)> action) {
    // A zero-delay single shot runs only when the event loop turns, so it first runs inside
    // ShowModal's own loop. While the editor is not yet visible it queues itself again. Each call
    // handles one showing; editorShown counts the showings that were handled.
    QTimer::singleShot(0, [this, action] {
      if (!editor.isVisible()) {
        WhenEditorShows(action);
        return;
      }
      ++editorShown;
      action(editor);
    });
  }

  // Types text into the name cell of a row, as the user does.
  static void TypeName(app::TForm2& form, int row, const QString& text) {
    // Column 1 is the name column; column 0 holds the number and column 2 the full path. editItem
    // opens the grid's in-place QLineEdit, which findChild then finds. selectAll makes the typed
    // text replace the old name instead of being added to it. ASSERT_NE in a void helper only
    // returns from the helper.
    form.StringGrid1->setCurrentCell(row, 1);
    form.StringGrid1->editItem(form.StringGrid1->item(row, 1));
    auto* editor = form.StringGrid1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
  }

  // Members are built in declaration order. The scratch folder exists before the windows that keep
  // their settings and their tmp work folder in it, and the responder is in place before any
  // window can ask for a message box.
  TScratch s;
  // Records every message-box request (Text, Caption, Buttons, Icon), so tests can count and read
  // them through Requests().
  framework::TMessageResponder responder;
  TWindows windows{s.Path()};
  app::TForm1& form = windows.Form1();
  app::TForm2& editor = windows.Form2();
  // Incremented by WhenEditorShows each time its action runs.
  int editorShown = 0;
};

// mkfifo makes a named pipe with a playlist's name. The drop has to pass over it without opening
// it: no archive appears under the default .zip.mp3 name, and exactly one message names the pipe's
// path.
TEST_F(Playlist, AFifoNamedLikeAPlaylistIsNeverWaitedFor) {
  const std::string list = s / "list.m3u";
  ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0);
  // Opening it for reading would wait for a writer that never comes.
  apptest::Drop(form, {list});
  EXPECT_FALSE(fs::exists(s / "list.zip.mp3"));
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_NE(responder.Requests()[0].Text.find(list), std::string::npos);
}

// The lines end in CRLF. The playlist holds two comment lines, an empty line, two relative names
// resolved against m, a missing file, an absolute path, and " #notacomment". That last line starts
// with a space, so it is read as a file name and lands among the missing files.
TEST_F(Playlist, TheEditorMarksClashingNamesAndSkipsCommentsAndMissingFiles) {
  WriteFile(s / "m/best.m3u",
            "#EXTM3U\r\n#EXTINF:123,Title\r\n\r\nsong.mp3\r\nmissing.mp3\r\n"
            "sub/song.mp3\r\n" +
                (s / "x/other.mp3") + "\r\n #notacomment\r\n");
  editor.Reset();
  editor.ListUp(s / "m/best.m3u");
  EXPECT_EQ(editor.windowTitle(), "m3u Editor -best.m3u");
  // Only files that exist become rows; the two missing lines are kept in Missing instead.
  ASSERT_EQ(editor.EntryCount(), 3);
  const std::vector<std::array<std::string, 3>> rows = {{"1", "song.mp3", s / "m/song.mp3"},
                                                        {"2", "song.mp3", s / "m/sub/song.mp3"},
                                                        {"3", "other.mp3", s / "x/other.mp3"}};
  for (int r = 1; r <= 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Cell takes the column first and the row second. Row 0 holds the headers, so entry r sits
      // in row r.
      EXPECT_EQ(editor.StringGrid1->Cell(c, r),
                rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)]);
    }
  }
  EXPECT_EQ(editor.StringGrid1->Cell(0, 0), "No");
  EXPECT_EQ(editor.StringGrid1->Cell(1, 0), "ファイル名");
  EXPECT_EQ(editor.StringGrid1->Cell(2, 0), "ファイルパス");
  // Test() is false while any clash remains. Clashes holds one flag per entry in row order, and
  // here rows 1 and 2 are both song.mp3.
  EXPECT_FALSE(editor.Test());
  EXPECT_EQ(editor.Clashes, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(editor.CellColor(1), QColor(250, 207, 249));
  EXPECT_EQ(editor.CellColor(3), QColor(Qt::white));
  // Marked in words too, on the screen and for screen readers.
  EXPECT_EQ(editor.ShownText(1, 2), QString::fromUtf8("重複: song.mp3"));
  EXPECT_EQ(editor.StringGrid1->item(2, 1)->data(Qt::AccessibleTextRole).toString(),
            QString::fromUtf8("重複: song.mp3"));
  EXPECT_EQ(editor.ShownText(1, 3), "other.mp3");
  EXPECT_FALSE(editor.StringGrid1->item(3, 1)->data(Qt::AccessibleTextRole).isValid());
  // Missing paths are absolute and in playlist order.
  EXPECT_EQ(editor.Missing, (std::vector<std::string>{s / "m/missing.mp3", s / "m/ #notacomment"}));
  EXPECT_EQ(platform::GetCurrentDir(), s / "m");  // the playlist's folder stays current
}

// A rename clears both rows' marks at once and putting the name back restores them, with no OK
// click needed. Song.mp3 and song.mp3 count as different names.
TEST_F(Playlist, EditingUnmarksAtOnceAndLetterCaseMatters) {
  WriteFile(s / "m/a.m3u", "song.mp3\nsub/song.mp3\n");
  editor.Reset();
  editor.ListUp(s / "m/a.m3u");
  ASSERT_FALSE(editor.Test());
  TypeName(editor, 2, "song2");
  EXPECT_EQ(editor.StringGrid1->Cell(1, 2), "song2");
  EXPECT_EQ(editor.Clashes, (std::vector<bool>{false, false}));
  EXPECT_EQ(editor.ShownText(1, 1), "song.mp3");
  EXPECT_FALSE(editor.StringGrid1->item(1, 1)->data(Qt::AccessibleTextRole).isValid());
  TypeName(editor, 2, "song.mp3");
  EXPECT_EQ(editor.Clashes, (std::vector<bool>{true, true}));
  TypeName(editor, 2, "Song.mp3");
  EXPECT_EQ(editor.Clashes, (std::vector<bool>{false, false}));
  EXPECT_TRUE(editor.Test());
}

// Editing() tells whether the selected cell accepts in-place editing, and it starts true. The
// cases alternate, so each one starts from the opposite state. Row 0 is the header row, so even
// its name cell stays closed.
TEST_F(Playlist, OnlyTheNameColumnOpensForEditing) {
  app::TStringGrid& grid = *editor.StringGrid1;
  EXPECT_TRUE(grid.Editing());
  for (const auto& [col, row, editing] : std::vector<std::tuple<int, int, bool>>{
           {1, 1, true}, {0, 1, false}, {2, 1, false}, {1, 1, true}, {1, 0, false}, {1, 1, true}}) {
    editor.StringGrid1SelectCell(col, row);
    EXPECT_EQ(grid.Editing(), editing) << col << "," << row;
  }
}

// Columns 0 and 1 keep 25 and 168 pixels, and the grid is always 3 pixels narrower than the
// window. For example, a 433-pixel window gives a 430-pixel grid; with a 1-pixel frame the path
// column gets 430 - 2 - 25 - 168 - 4 = 231. The widths run up and then back down, so shrinking is
// checked too.
TEST_F(Playlist, WideningTheEditorWidensOnlyThePathColumn) {
  app::TStringGrid& grid = *editor.StringGrid1;
  editor.show();
  for (const int width : {433, 633, 500}) {
    editor.resize(width, 360);
    EXPECT_EQ(grid.columnWidth(0), 25);
    EXPECT_EQ(grid.columnWidth(1), 168);
    // The path column takes what the other two leave of the grid.
    EXPECT_EQ(grid.columnWidth(2), grid.width() - 2 * grid.frameWidth() - 25 - 168 - 4) << width;
    EXPECT_EQ(grid.width(), width - 3);
  }
  editor.hide();
}

// The header row 0 is checked as well as both entry rows.
TEST_F(Playlist, RowsAreTallEnoughForTheirText) {
  WriteFile(s / "m/a.m3u", "song.mp3\nsub/song.mp3\n");
  editor.Reset();
  editor.ListUp(s / "m/a.m3u");
  const int text = editor.StringGrid1->fontMetrics().height();
  for (int row = 0; row <= 2; ++row) {
    // The text starts 2 pixels below the row's top; its descenders end above the grid line.
    EXPECT_GE(editor.StringGrid1->rowHeight(row), text + 3) << row;
  }
}

// The main window is centred on the primary screen's free area, and the editor's centre must land
// within 2 pixels of the main window's centre. The second placement puts the main window's centre
// on the screen's bottom-right corner, where a centred editor would hang off the screen.
TEST_F(Playlist, TheEditorOpensOverTheMainWindowAndOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  form.move(screen.center() - QPoint(form.width() / 2, form.height() / 2));
  form.show();
  editor.show();
  EXPECT_LE((editor.frameGeometry().center() - form.frameGeometry().center()).manhattanLength(), 2);
  editor.hide();
  // Near a corner the editor stays wholly on the screen.
  form.move(screen.right() - form.width() / 2, screen.bottom() - form.height() / 2);
  editor.show();
  EXPECT_TRUE(screen.contains(editor.frameGeometry()));
  editor.hide();
  form.hide();
}

// result starts at -1, so a ShowModal that never set it would fail the check. The first click is
// refused and raises the only message, which has a single button. After row 1 is renamed the
// second click closes the editor, and ShowModal returns 1.
TEST_F(Playlist, OkIsRefusedWhileAClashRemains) {
  WriteFile(s / "m/a.m3u", "song.mp3\nsub/song.mp3\n");
  editor.Reset();
  editor.ListUp(s / "m/a.m3u");
  int result = -1;
  WhenEditorShows([&](app::TForm2& f) {
    f.Button1->click();  // refused: still a clash
    EXPECT_TRUE(f.isVisible());
    TypeName(f, 1, "first.mp3");
    f.Button1->click();
  });
  result = editor.ShowModal();
  EXPECT_EQ(result, 1);
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Text, "同名ファイルがあります。修正してください。");
  EXPECT_EQ(responder.Requests()[0].Buttons.size(), 1u);
}

// Rows 1 and 3 clash, so the editor opens and row 3 is renamed. RadioButton4 picks .zip, and the
// playlist's own extension is dropped, giving m/best.zip. Members are numbered from 001 in
// playlist order, and the missing line leaves no gap. 003.song2.mp3 holding m/sub's bytes shows
// that the new name followed its own source.
TEST_F(Playlist, PacksNumberedCopiesInPlaylistOrderAfterTheEditor) {
  WriteFile(s / "m/best.m3u",
            "#EXTM3U\nsong.mp3\n\nmissing.mp3\n" + (s / "x/other.mp3") + "\nsub/song.mp3\n");
  WhenEditorShows([&](app::TForm2& f) {
    TypeName(f, 3, "song2.mp3");
    f.Button1->click();
  });
  form.RadioButton4->setChecked(true);
  Drop(form, {s / "m/best.m3u"});
  EXPECT_EQ(editorShown, 1);
  const std::string archive = s / "m/best.zip";
  ASSERT_TRUE(apptest::ZipTestPasses(archive));
  EXPECT_EQ(ZipNames(archive), (Names{"001.song.mp3", "002.other.mp3", "003.song2.mp3"}));
  EXPECT_EQ(apptest::Run("unzip -p " + apptest::ShellQuoted(archive) + " 003.song2.mp3"),
            "song in sub");
  // 各々: the bytes copied, then the same bytes packed.
  const auto bytes = fs::file_size(s / "m/song.mp3") + fs::file_size(s / "x/other.mp3") +
                     fs::file_size(s / "m/sub/song.mp3");
  // Each byte counts once when it is copied and once when it is packed. The files hold 9 + 5 + 11
  // = 25 bytes, so Max is 50.
  EXPECT_EQ(form.ProgressBar2->Max(), static_cast<int>(2 * bytes));
  EXPECT_EQ(form.ProgressBar2->Position(), form.ProgressBar2->Max());
  // The missing line is not hidden behind a plain "Finished".
  EXPECT_EQ(form.Label2->text(), "Finished; 1 file was missing");
  EXPECT_TRUE(fs::is_empty(s / "tmp"));  // the work folder is empty again
}

// A single entry cannot clash, so it is packed at once under the default .zip.mp3 name without the
// editor. With a clash, Cancel (Button3) in the editor packs nothing and leaves the work folder
// empty.
TEST_F(Playlist, WithoutAClashTheEditorIsNotShownAndCancelInItPacksNothing) {
  WriteFile(s / "m/one.m3u", "song.mp3\n");
  Drop(form, {s / "m/one.m3u"});
  EXPECT_EQ(editorShown, 0);
  EXPECT_EQ(ZipNames(s / "m/one.zip.mp3"), (Names{"001.song.mp3"}));

  WriteFile(s / "m/two.m3u", "song.mp3\nsub/song.mp3\n");
  WhenEditorShows([](app::TForm2& f) { f.Button3->click(); });
  Drop(form, {s / "m/two.m3u"});
  EXPECT_EQ(editorShown, 1);
  EXPECT_FALSE(fs::exists(s / "m/two.zip.mp3"));
  EXPECT_TRUE(fs::is_empty(s / "tmp"));
}

// With nothing left to pack, no archive is made and not even the missing-file warning appears. The
// editor holds no entries, and Test() passes because nothing can clash.
TEST_F(Playlist, APlaylistWithoutExistingFilesPacksNothing) {
  WriteFile(s / "m/none.m3u", "#EXTM3U\nmissing.mp3\n");
  Drop(form, {s / "m/none.m3u"});
  EXPECT_FALSE(fs::exists(s / "m/none.zip.mp3"));
  EXPECT_EQ(responder.Requests().size(), 0u);
  EXPECT_EQ(editor.EntryCount(), 0);
  EXPECT_TRUE(editor.Test());
}

// The stale file carries the name that the first member's copy gets. It must not end up in the
// archive, it must be left untouched, and it must be the only entry left in tmp, so the pack's own
// folder is gone afterwards.
TEST_F(Playlist, StaleCopiesAreNeverPackedAndOthersFilesStay) {
  // Each pack copies into a fresh private folder of its own, never among older files.
  MakeFolder(s / "tmp");
  WriteFile(s / "tmp/001.song.mp3", "stale copy of another run");
  WriteFile(s / "m/one.m3u", "song.mp3\n");
  Drop(form, {s / "m/one.m3u"});
  EXPECT_EQ(apptest::Run("unzip -p " + apptest::ShellQuoted(s / "m/one.zip.mp3") + " 001.song.mp3"),
            "song in m");
  EXPECT_EQ(apptest::ReadFile(s / "tmp/001.song.mp3"), "stale copy of another run");
  EXPECT_EQ(std::distance(fs::directory_iterator(s / "tmp"), fs::directory_iterator()), 1);
}

// The directory survives the failed pack, and the copies are still cleared out of tmp. The failure
// brings one warning and a status line that starts with Failed.
TEST_F(Playlist, CopiesGoAlsoWhenThePackFails) {
  // A folder where the archive should go: the library cannot write it.
  MakeFolder(s / "m/one.zip.mp3");
  WriteFile(s / "m/one.m3u", "song.mp3\n");
  Drop(form, {s / "m/one.m3u"});
  EXPECT_TRUE(fs::is_directory(s / "m/one.zip.mp3"));
  EXPECT_TRUE(fs::is_empty(s / "tmp"));
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Caption, "警告");
  EXPECT_TRUE(form.Label2->text().startsWith("Failed"));
}

// ZIP stores local times in 2-second steps, and the chosen time has an even second, so the stored
// time can match it exactly. Access and modification times are both set, and only the latter is
// read back.
TEST_F(Playlist, MembersKeepTheirFilesModificationTimes) {
  WriteFile(s / "m/one.m3u", "song.mp3\n");
  // 2001-02-03 04:05:06 UTC (the tests run in UTC).
  const struct timespec times[2] = {{981173106, 0}, {981173106, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (s / "m/song.mp3").c_str(), times, 0), 0);
  Drop(form, {s / "m/one.m3u"});
  EXPECT_EQ(
      apptest::Run("python3 -c 'import sys,zipfile; "
                   "print(zipfile.ZipFile(sys.argv[1]).getinfo(\"001.song.mp3\").date_time)' " +
                   apptest::ShellQuoted(s / "m/one.zip.mp3")),
      "(2001, 2, 3, 4, 5, 6)\n");
}

// The last line climbs out of m. The warning names the folded path s/x/also-gone.mp3, which shows
// the relative name is normalised and not just joined onto m. The status line uses the plural for
// two files.
TEST_F(Playlist, FilesThatWereMissingAreNamedInAWarningAtTheEnd) {
  WriteFile(s / "m/some.m3u", "song.mp3\ngone.mp3\n../x/also-gone.mp3\n");
  Drop(form, {s / "m/some.m3u"});
  EXPECT_EQ(ZipNames(s / "m/some.zip.mp3"), (Names{"001.song.mp3"}));
  ASSERT_EQ(responder.Requests().size(), 1u);
  const framework::TMessageRequest& warning = responder.Requests()[0];
  EXPECT_EQ(warning.Caption, "警告");
  EXPECT_NE(warning.Text.find(s / "m/gone.mp3"), std::string::npos) << warning.Text;
  EXPECT_NE(warning.Text.find(s / "x/also-gone.mp3"), std::string::npos) << warning.Text;
  EXPECT_EQ(form.Label2->text(), "Finished; 2 files were missing");
}

// The single shot runs while Drop processes window messages during the copying, so it sees the
// work folder while it exists. It must be the only entry in tmp, with rwx for the owner and
// nothing for group or others. By the end tmp is empty again.
TEST_F(Playlist, CopiesAreMadeInAPrivateFolderThatGoesAfterwards) {
  WriteFile(s / "m/one.m3u", "song.mp3\n");
  // Looked at while the copies are made (the window's messages are processed then).
  std::vector<fs::path> seen;
  fs::perms perms{};
  QTimer::singleShot(0, [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(s / "tmp")) {
      seen.push_back(entry.path());
      perms = entry.status().permissions();
    }
  });
  Drop(form, {s / "m/one.m3u"});
  EXPECT_TRUE(apptest::ZipTestPasses(s / "m/one.zip.mp3"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(s / "tmp"));
}

// No archive is made. The one warning names the tmp path, and the status line does not claim
// Finished.
TEST_F(Playlist, AWorkFolderThatCannotBeMadeFailsThePlaylistWithAWarning) {
  // The temporary folder's place is taken by a file: no work folder can be made in it.
  WriteFile(s / "tmp", "in the way");
  WriteFile(s / "m/one.m3u", "song.mp3\n");
  MakeFolder(s / "album");
  WriteFile(s / "album/a.mp3", "a");
  Drop(form, {s / "m/one.m3u"});
  EXPECT_FALSE(fs::exists(s / "m/one.zip.mp3"));
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Caption, "警告");
  EXPECT_NE(responder.Requests()[0].Text.find(s / "tmp"), std::string::npos);
  EXPECT_NE(form.Label2->text(), "Finished");
}

// Row 1 shows that "\" is read as a folder separator. Row 2 matches the UTF-8 file on disk only if
// the name is converted from CP932 before splitting, so the "\" byte inside its first character is
// not taken for a separator.
TEST_F(Playlist, LinesWrittenOnWindowsAreRead) {
  // "\" as the delimiter, and a name in CP932 (ソング = 83 5C 83 93 83 4F: a "\" byte inside).
  const std::string cp932Name = "\x83\x5C\x83\x93\x83\x4F.mp3";
  WriteFile(s / "m/ソング.mp3", "cp932 song");
  WriteFile(s / "m/win.m3u", "\xEF\xBB\xBFsub\\song.mp3\r\n" + cp932Name + "\r\n");
  editor.Reset();
  editor.ListUp(s / "m/win.m3u");
  ASSERT_EQ(editor.EntryCount(), 2);
  EXPECT_EQ(editor.StringGrid1->Cell(2, 1), s / "m/sub/song.mp3");
  EXPECT_EQ(editor.StringGrid1->Cell(2, 2), s / "m/ソング.mp3");
}

// Member numbers are padded to three digits, and the thousandth keeps all four. File i holds the
// decimal digits of i, giving 9×1 + 90×2 + 900×3 + 4 = 2893 bytes, so Max is 5786.
TEST_F(Playlist, TheThousandthEntryKeepsAllItsDigits) {
  MakeFolder(s / "many");
  std::string lines;
  for (int i = 1; i <= 1000; ++i) {
    const std::string name = "t" + std::to_string(i) + ".mp3";
    WriteFile(s / ("many/" + name), std::to_string(i));
    lines += name + "\n";
  }
  WriteFile(s / "many/all.m3u", lines);
  Drop(form, {s / "many/all.m3u"});
  const Names names = ZipNames(s / "many/all.zip.mp3");
  ASSERT_EQ(names.size(), 1000u);
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "001.t1.mp3"));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "999.t999.mp3"));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "1000.t1000.mp3"));
  std::uintmax_t bytes = 0;
  for (int i = 1; i <= 1000; ++i) bytes += std::to_string(i).size();
  EXPECT_EQ(form.ProgressBar2->Max(), static_cast<int>(2 * bytes));
  EXPECT_TRUE(fs::is_empty(s / "tmp"));
}

// The upper-case .M3U is still taken as a playlist and stripped from the archive name. The folder
// dropped second is packed first, so Label5 ends on the playlist's archive. ProgressBar1 counts
// the two dropped items.
TEST_F(Playlist, CapitalExtensionsAreRecognisedAndFoldersComeFirst) {
  WriteFile(s / "m/BEST.M3U", "song.mp3\n");
  MakeFolder(s / "album");
  WriteFile(s / "album/a.mp3", "a");
  Drop(form, {s / "m/BEST.M3U", s / "album"});
  EXPECT_EQ(ZipNames(s / "m/BEST.zip.mp3"), (Names{"001.song.mp3"}));
  EXPECT_EQ(ZipNames(s / "album.zip.mp3"), (Names{"a.mp3"}));
  EXPECT_EQ(form.ProgressBar1->Max(), 2);
  EXPECT_EQ(form.ProgressBar1->Position(), 2);
  EXPECT_EQ(form.Label5->text(), "BEST.zip.mp3");  // the playlist came last
}

}  // namespace
