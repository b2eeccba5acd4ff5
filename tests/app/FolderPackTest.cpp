// Folders dropped on the main window, packed through the archiver component and our ZIP
// libraries, and the archives checked with unzip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "AppTestSupport.h"
#include "framework/MessageBox.h"

namespace {

using apptest::Drop;
using apptest::MakeFolder;
using apptest::TScratch;
using apptest::TWindows;
using apptest::WriteFile;
using apptest::ZipNames;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// data/album with 01.mp3 and sub/x.mp3.
std::string MakeAlbum(const TScratch& s, const std::string& name = "album") {
  // Each album has content that includes its name, so albums with different names hold different
  // files.
  const std::string album = s / ("data/" + name);
  MakeFolder(album + "/sub");
  WriteFile(album + "/01.mp3", "first song " + name);
  WriteFile(album + "/sub/x.mp3", "second song " + name);
  return album;
}

// Members are built in declaration order and destroyed in reverse: the scratch folder exists
// before the windows take its path, and the windows close, writing settings, before the folder is
// removed.
class FolderPack : public ::testing::Test {
 protected:
  TScratch s;
  // The responder records each message box the form raises and gives the answers passed to Answer,
  // in order.
  framework::TMessageResponder responder;
  TWindows windows{s.Path()};
  // The reference is valid because windows is declared earlier and outlives it.
  app::TForm1& form = windows.Form1();
};

// Default settings: the archive goes beside the folder as .zip.mp3, with names relative to the
// folder and no compression.
TEST_F(FolderPack, PacksBesideTheFolderWithNamesRelativeToIt) {
  const std::string album = MakeAlbum(s);
  Drop(form, {album});
  const std::string archive = album + ".zip.mp3";
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_TRUE(apptest::ZipTestPasses(archive));
  EXPECT_EQ(ZipNames(archive), (Names{"01.mp3", "sub/x.mp3"}));
  EXPECT_EQ(apptest::ZipMethods(archive), std::set<std::string>{"none (stored)"});
  EXPECT_EQ(form.Label2->text(), "Finished");
  EXPECT_EQ(form.Label5->text(), "album.zip.mp3");
  // ProgressBar1 counts dropped items, so one folder gives 1 of 1.
  EXPECT_EQ(form.ProgressBar1->Position(), 1);
  EXPECT_EQ(form.ProgressBar1->Max(), 1);
  // 各々 counts the bytes of the archive's files.
  EXPECT_EQ(form.ProgressBar2->Max(), static_cast<int>(fs::file_size(album + "/01.mp3") +
                                                       fs::file_size(album + "/sub/x.mp3")));
  // The second bar ends full: with the default album, 16 bytes ("first song album") plus 17
  // ("second song album") gives Max and Position both 33.
  EXPECT_EQ(form.ProgressBar2->Position(), form.ProgressBar2->Max());
  EXPECT_TRUE(fs::exists(album + "/01.mp3"));  // not deleted unless asked
  // A clean pack raises no message box.
  EXPECT_EQ(responder.Requests().size(), 0u);
}

TEST_F(FolderPack, StoresTheFoldersOwnNameWhenAsked) {
  const std::string album = MakeAlbum(s);
  // With CheckBox2 checked, each member name starts with the folder's own name.
  form.CheckBox2->setChecked(true);
  Drop(form, {album});
  EXPECT_EQ(ZipNames(album + ".zip.mp3"), (Names{"album/01.mp3", "album/sub/x.mp3"}));
}

TEST_F(FolderPack, WritesIntoTheChosenOutputFolder) {
  const std::string album = MakeAlbum(s);
  MakeFolder(s / "out");
  // RadioButton2 makes Edit2 the output folder, so nothing is written beside the album.
  form.RadioButton2->setChecked(true);
  form.Edit2->setText(QString::fromStdString(s / "out"));
  Drop(form, {album});
  EXPECT_EQ(ZipNames(s / "out/album.zip.mp3"), (Names{"01.mp3", "sub/x.mp3"}));
  EXPECT_FALSE(fs::exists(album + ".zip.mp3"));
}

// RadioButton4 selects plain .zip, so the archive is /name.zip; the process id keeps the name
// apart from other runs.
TEST_F(FolderPack, WritesIntoTheRootFolder) {
  // A name of its own, so that nothing of the machine's root is touched.
  const std::string name = "mupak-root-test-" + std::to_string(::getpid());
  const std::string album = MakeAlbum(s, name);
  const std::string archive = "/" + name + ".zip";
  form.RadioButton2->setChecked(true);
  form.RadioButton4->setChecked(true);
  form.Edit2->setText("/");
  Drop(form, {album});
  const Names names = ZipNames(archive);
  ::unlink(archive.c_str());
  EXPECT_EQ(names, (Names{"01.mp3", "sub/x.mp3"}));
}

struct ExtensionCase {
  const char* button;
  const char* custom;
  const char* archiveName;
};

TEST_F(FolderPack, UsesTheChosenExtension) {
  const std::string album = MakeAlbum(s);
  // Each pass writes a differently named archive, so no overwrite question arises; the custom
  // extension from Edit3 is used whole, so ".zip.ogg" gives album.zip.ogg.
  for (const ExtensionCase& c : {ExtensionCase{"RadioButton4", "", "album.zip"},
                                 ExtensionCase{"RadioButton5", "", "album.mp3"},
                                 ExtensionCase{"RadioButton6", ".zip.ogg", "album.zip.ogg"},
                                 ExtensionCase{"RadioButton6", ".bin", "album.bin"}}) {
    form.findChild<QRadioButton*>(c.button)->setChecked(true);
    form.Edit3->setText(c.custom);
    Drop(form, {album});
    EXPECT_EQ(ZipNames(s / ("data/" + std::string(c.archiveName))), (Names{"01.mp3", "sub/x.mp3"}))
        << c.archiveName;
  }
}

TEST_F(FolderPack, TheLevelDecidesTheCompression) {
  const std::string album = s / "data/loud";
  MakeFolder(album);
  // Stored, 100,000 identical bytes would make an archive over 100,000 bytes; under 10,000 proves
  // that the chosen level compressed them.
  WriteFile(album + "/a.wav", std::string(100000, 'a'));
  form.ComboBox1->setCurrentIndex(5);  // 最高圧縮
  Drop(form, {album});
  const std::string archive = album + ".zip.mp3";
  EXPECT_TRUE(apptest::ZipTestPasses(archive));
  EXPECT_EQ(apptest::ZipMethods(archive).count("none (stored)"), 0u);
  EXPECT_LT(fs::file_size(archive), 10000u);
}

TEST_F(FolderPack, AFolderNamedLikeAPlaylistIsPackedAsAFolderOnly) {
  const std::string folder = s / "data/mix.m3u";
  MakeFolder(folder);
  WriteFile(folder + "/a.mp3", "a");
  Drop(form, {folder});
  EXPECT_EQ(ZipNames(folder + ".zip.mp3"), (Names{"a.mp3"}));
  // Never also read as a broken playlist.
  EXPECT_EQ(responder.Requests().size(), 0u);
  EXPECT_FALSE(fs::exists(s / "data/mix.zip.mp3"));
  // Max 1 shows that the folder was counted once, not also as a playlist.
  EXPECT_EQ(form.ProgressBar1->Max(), 1);
  EXPECT_EQ(form.ProgressBar1->Position(), 1);
}

TEST_F(FolderPack, TypingIntoTheLevelBoxNeverChangesWhatItShowsOrHowItPacks) {
  const std::string album = s / "data/loud";
  MakeFolder(album);
  WriteFile(album + "/a.wav", std::string(100000, 'a'));
  form.ComboBox1->setFocus();
  // The typed key must neither add text nor select another item; the pack then stays stored,
  // matching the unchanged first item.
  QTest::keyClicks(form.ComboBox1, "x");
  EXPECT_EQ(form.ComboBox1->currentText(), QString::fromUtf8("無圧縮"));
  Drop(form, {album});
  EXPECT_EQ(apptest::ZipMethods(album + ".zip.mp3"), std::set<std::string>{"none (stored)"});
}

TEST_F(FolderPack, AnEmptyFolderPacksNothing) {
  MakeFolder(s / "data/empty");
  // A file beside the empty folder shows that nothing from the parent folder is packed in its
  // place.
  WriteFile(s / "data/other.mp3", "must not be packed");
  Drop(form, {s / "data/empty"});
  EXPECT_FALSE(fs::exists(s / "data/empty.zip.mp3"));
  EXPECT_EQ(responder.Requests().size(), 0u);
}

TEST_F(FolderPack, NoWritesAUniqueName) {
  const std::string album = MakeAlbum(s);
  WriteFile(album + ".zip.mp3", "old");
  WriteFile(s / "data/album(1).zip.mp3", "old");
  // album.zip.mp3 and album(1).zip.mp3 both exist, so answering No must lead to album(2).zip.mp3.
  responder.Answer(framework::mrNo);
  Drop(form, {album});
  EXPECT_EQ(ZipNames(s / "data/album(2).zip.mp3"), (Names{"01.mp3", "sub/x.mp3"}));
  EXPECT_EQ(apptest::ReadFile(album + ".zip.mp3"), "old");
  ASSERT_EQ(responder.Requests().size(), 1u);
  // The prefix covers the opening quote, the path, ".zip.mp3" and the closing quote (album size +
  // 10 bytes), leaving 10 bytes of the Japanese text. Both sides are cut the same way, so a cut in
  // the middle of a character still compares equal.
  EXPECT_EQ(responder.Requests()[0].Text.substr(0, album.size() + 20),
            ("\"" + album + ".zip.mp3\"は存在します。").substr(0, album.size() + 20));
}

TEST_F(FolderPack, YesReplacesTheArchive) {
  const std::string album = MakeAlbum(s);
  WriteFile(album + ".zip.mp3", "old");
  responder.Answer(framework::mrYes);
  Drop(form, {album});
  EXPECT_EQ(ZipNames(album + ".zip.mp3"), (Names{"01.mp3", "sub/x.mp3"}));
}

TEST_F(FolderPack, YesToAllHoldsForTheRestOfTheDropOnly) {
  const std::string a = MakeAlbum(s, "a"), b = MakeAlbum(s, "b");
  WriteFile(a + ".zip.mp3", "old");
  WriteFile(b + ".zip.mp3", "old");
  responder.Answer(framework::mrYesToAll);
  Drop(form, {a, b});
  // One question for a; Yes to All covers b in the same drop.
  EXPECT_EQ(responder.Requests().size(), 1u);
  EXPECT_TRUE(apptest::ZipTestPasses(a + ".zip.mp3"));
  EXPECT_TRUE(apptest::ZipTestPasses(b + ".zip.mp3"));
  responder.Answer(framework::mrYes);
  Drop(form, {b});
  EXPECT_EQ(responder.Requests().size(), 2u);  // the next drop asks again
  EXPECT_EQ(responder.Unexpected(), 0u);
}

TEST_F(FolderPack, CancelStopsTheDropAndDeletesNothing) {
  const std::string a = MakeAlbum(s, "a"), b = MakeAlbum(s, "b"), c = MakeAlbum(s, "c");
  WriteFile(b + ".zip.mp3", "old");
  form.CheckBox3->setChecked(true);
  responder.Answer(framework::mrCancel);
  Drop(form, {a, b, c});
  // CheckBox3 deletes each folder after its pack, so a is already gone when b's question is
  // cancelled; c is never reached.
  EXPECT_FALSE(fs::exists(a));  // packed and deleted before the question
  EXPECT_TRUE(apptest::ZipTestPasses(a + ".zip.mp3"));
  EXPECT_EQ(apptest::ReadFile(b + ".zip.mp3"), "old");
  EXPECT_TRUE(fs::exists(b + "/01.mp3"));
  EXPECT_TRUE(fs::exists(c + "/01.mp3"));
  EXPECT_FALSE(fs::exists(c + ".zip.mp3"));
  // Only a was completed, so the item bar stands at 1.
  EXPECT_EQ(form.ProgressBar1->Position(), 1);
}

TEST_F(FolderPack, DeletesTheFolderAfterACheckedPack) {
  const std::string album = MakeAlbum(s);
  ::chmod((album + "/01.mp3").c_str(), 0444);
  form.CheckBox3->setChecked(true);
  Drop(form, {album});
  EXPECT_EQ(ZipNames(album + ".zip.mp3"), (Names{"01.mp3", "sub/x.mp3"}));
  EXPECT_FALSE(fs::exists(album));
  EXPECT_EQ(responder.Requests().size(), 0u);
}

TEST_F(FolderPack, ADeletedFolderGoesToTheTrashWhereThereIsOne) {
  // The tests' home is on the scratch folder's file system: its Trash is $XDG_DATA_HOME/Trash.
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  const std::string album = MakeAlbum(s, "trashed album");
  form.CheckBox3->setChecked(true);
  Drop(form, {album});
  EXPECT_TRUE(apptest::ZipTestPasses(album + ".zip.mp3"));
  EXPECT_FALSE(fs::exists(album));
  EXPECT_EQ(apptest::ReadFile(trash + "/files/trashed album/01.mp3"), "first song trashed album");
  EXPECT_TRUE(fs::exists(trash + "/info/trashed album.trashinfo"));
  // The Trash is emptied so that later tests start without it.
  fs::remove_all(trash);
}

TEST_F(FolderPack, ADeletedFolderIsDeletedWhereNoTrashCanBeHad) {
  // A file where the Trash's folder would be made: no Trash for this file system.
  const std::string data = std::getenv("XDG_DATA_HOME");
  WriteFile(s / "not-a-folder", "x");
  ::setenv("XDG_DATA_HOME", (s / "not-a-folder").c_str(), 1);
  const std::string album = MakeAlbum(s, "no trash");
  form.CheckBox3->setChecked(true);
  Drop(form, {album});
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_TRUE(apptest::ZipTestPasses(album + ".zip.mp3"));
  EXPECT_FALSE(fs::exists(album));
  EXPECT_FALSE(fs::exists(data + "/Trash/files/no trash"));
}

TEST_F(FolderPack, NamesWindowsForbidsArePackedExactlyAndTheFolderGoesOnlyThen) {
  const std::string album = s / "data/odd";
  // The names are listed in byte order because ZipNames sorts: '-' < '.' < '[' < 'a', and '*' <
  // '?' < 'b' after "a".
  const Names names = {"-dash.mp3", ".hidden",         "[x].mp3",    "a*.mp3",    "a?.mp3",
                       "ab.mp3",    "back\\slash.mp3", "sp ace.mp3", "日本語.mp3"};
  MakeFolder(album);
  for (const std::string& name : names) WriteFile(album + "/" + name, "content of " + name);
  form.CheckBox3->setChecked(true);
  Drop(form, {album});
  EXPECT_EQ(ZipNames(album + ".zip.mp3"), names);
  EXPECT_TRUE(apptest::ZipTestPasses(album + ".zip.mp3"));
  EXPECT_FALSE(fs::exists(album));
  EXPECT_EQ(responder.Requests().size(), 0u);
}

TEST_F(FolderPack, ANameTheArchiverCannotTakeEndsTheDropAndKeepsTheFolder) {
  const std::string album = MakeAlbum(s);
  WriteFile(album + "/q\"uote.mp3", "q");
  form.CheckBox3->setChecked(true);
  Drop(form, {album});
  // The error leaves no archive, and the folder survives even though deletion is checked.
  EXPECT_FALSE(fs::exists(album + ".zip.mp3"));
  EXPECT_TRUE(fs::exists(album + "/q\"uote.mp3"));
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Icon, framework::TMsgIcon::Error);
  EXPECT_NE(responder.Requests()[0].Text.find("q\"uote.mp3"), std::string::npos);
}

TEST_F(FolderPack, NeverDeletesAFolderThatHoldsItsArchive) {
  const std::string album = MakeAlbum(s);
  MakeFolder(album + "/out");
  form.CheckBox3->setChecked(true);
  form.RadioButton2->setChecked(true);
  form.Edit2->setText(QString::fromStdString(album + "/out"));
  Drop(form, {album});
  // The archive lies inside the album, so deletion is refused with a warning and the folder stays.
  EXPECT_TRUE(apptest::ZipTestPasses(album + "/out/album.zip.mp3"));
  EXPECT_TRUE(fs::exists(album + "/01.mp3"));
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Caption, "警告");
  EXPECT_NE(responder.Requests()[0].Text.find("削除しませんでした"), std::string::npos);
}

TEST_F(FolderPack, AnArchiveInsideTheFolderNeverTakesInItsOwnEarlierCopy) {
  const std::string album = MakeAlbum(s);
  MakeFolder(album + "/out");
  form.RadioButton2->setChecked(true);
  form.Edit2->setText(QString::fromStdString(album + "/out"));
  Drop(form, {album});
  const std::string archive = album + "/out/album.zip.mp3";
  ASSERT_EQ(ZipNames(archive), (Names{"01.mp3", "sub/x.mp3"}));
  // What killed runs leave beside an archive: an old archive set aside under its hidden name,
  // and a work folder with a half-written one. Neither is music to pack.
  WriteFile(album + "/out/.album.zip.mp3.old-Ab12Cd", "an old archive");
  MakeFolder(album + "/out/.mupak-Zz9Yy8");
  WriteFile(album + "/out/.mupak-Zz9Yy8/new", "half an archive");
  // Yes answers the overwrite question that the first archive raises.
  responder.Answer(framework::mrYes);
  Drop(form, {album});
  EXPECT_TRUE(apptest::ZipTestPasses(archive));
  EXPECT_EQ(ZipNames(archive), (Names{"01.mp3", "sub/x.mp3"}));
  EXPECT_FALSE(fs::exists(album + "/out/.mupak-Zz9Yy8"));  // the killed run's work is gone
}

TEST_F(FolderPack, SpecialFilesAreLeftOutAndNamedInAWarningAtTheEnd) {
  const std::string album = MakeAlbum(s);
  // A FIFO would block a reader; it is left out, the pack still finishes, and one warning names
  // its path.
  ASSERT_EQ(::mkfifo((album + "/sub/pipe").c_str(), 0644), 0);
  Drop(form, {album});
  EXPECT_EQ(ZipNames(album + ".zip.mp3"), (Names{"01.mp3", "sub/x.mp3"}));
  EXPECT_EQ(form.Label2->text(), "Finished");
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Caption, "警告");
  EXPECT_NE(responder.Requests()[0].Text.find(album + "/sub/pipe"), std::string::npos);
}

TEST_F(FolderPack, AFailedPackWarnsKeepsTheFolderAndStopsTheDrop) {
  const std::string bad = MakeAlbum(s, "bad"), good = MakeAlbum(s, "good");
  // The bad folder comes first in the drop, so its failure stops the drop before the good one is
  // packed.
  apptest::MakeUnpackableFile(bad);
  form.CheckBox3->setChecked(true);
  Drop(form, {bad, good});
  EXPECT_FALSE(fs::exists(bad + ".zip.mp3"));
  EXPECT_TRUE(fs::exists(bad + "/01.mp3"));
  EXPECT_FALSE(fs::exists(good + ".zip.mp3"));  // the drop stopped
  EXPECT_TRUE(fs::exists(good + "/01.mp3"));
  ASSERT_EQ(responder.Requests().size(), 1u);
  const framework::TMessageRequest& warning = responder.Requests()[0];
  EXPECT_EQ(warning.Caption, "警告");
  EXPECT_EQ(warning.Icon, framework::TMsgIcon::Warning);
  EXPECT_NE(warning.Text.find(bad + ".zip.mp3"), std::string::npos) << warning.Text;
  EXPECT_NE(warning.Text.find("0x80"), std::string::npos) << warning.Text;
  EXPECT_NE(form.Label2->text(), "Finished");
  EXPECT_TRUE(form.Label2->text().startsWith("Failed"));
}

TEST_F(FolderPack, ADropArrivingDuringADropIsHandledAfterIt) {
  const std::string a = MakeAlbum(s, "a"), b = MakeAlbum(s, "b"), c = MakeAlbum(s, "c");
  for (const std::string& f : {a, b, c}) WriteFile(f + ".zip.mp3", "old");
  // The answers are consumed in order: Yes to All covers a and b in the first drop, then the
  // queued drop asks again and receives Yes for c.
  responder.Answer(framework::mrYesToAll);  // first drop: holds for a and b
  responder.Answer(framework::mrYes);       // the queued drop asks anew for c
  // The drop is posted before Drop is called, so it arrives while the first drop is still
  // processing messages.
  apptest::PostDrop(form, {c});             // delivered while the first drop processes messages
  Drop(form, {a, b});
  ASSERT_EQ(responder.Requests().size(), 2u);
  EXPECT_NE(responder.Requests()[0].Text.find(a + ".zip.mp3"), std::string::npos);
  EXPECT_NE(responder.Requests()[1].Text.find(c + ".zip.mp3"), std::string::npos);
  for (const std::string& f : {a, b, c}) EXPECT_TRUE(apptest::ZipTestPasses(f + ".zip.mp3")) << f;
}

TEST_F(FolderPack, PlainFilesAreIgnored) {
  WriteFile(s / "data.txt", "x");
  Drop(form, {s / "data.txt"});
  // A plain file is neither packed nor reported.
  EXPECT_FALSE(fs::exists(s / "data.txt.zip.mp3"));
  EXPECT_EQ(responder.Requests().size(), 0u);
}

// What the status line says after a drop that packed nothing; never the earlier "Finished".
struct AfterwardsCase {
  const char* name;
  // Prepares the case's state and returns the path to drop.
  std::function<std::string(TScratch&, app::TForm1&, framework::TMessageResponder&)> drop;
  // The Label2 text expected after the second drop.
  const char* status;
};

class StatusAfterwards : public ::testing::TestWithParam<AfterwardsCase> {};

// gtest finds this by argument-dependent lookup and prints the case name instead of the struct's
// bytes.
void PrintTo(const AfterwardsCase& c, std::ostream* out) {
  *out << c.name;
}

// The first drop sets "Finished", so each case shows that the second drop replaces it.
TEST_P(StatusAfterwards, SaysWhatHappened) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  Drop(form, {MakeAlbum(s, "first")});
  ASSERT_EQ(form.Label2->text(), "Finished");
  Drop(form, {GetParam().drop(s, form, responder)});
  EXPECT_EQ(form.Label2->text().toStdString(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    FolderPack, StatusAfterwards,
    ::testing::Values(
        AfterwardsCase{"NeitherFolderNorPlaylist",
                       [](TScratch& s, app::TForm1&, framework::TMessageResponder&) {
                         WriteFile(s / "data.txt", "x");
                         return s / "data.txt";
                       },
                       "Nothing to pack: no folder or .m3u playlist was dropped"},
        AfterwardsCase{"OverwriteCancelled",
                       [](TScratch& s, app::TForm1&, framework::TMessageResponder& responder) {
                         // Cancel answers the overwrite question that the first drop's archive
                         // raises.
                         responder.Answer(framework::mrCancel);
                         // Same name as the first drop, so its archive already exists.
                         return MakeAlbum(s, "first");  // its archive is there now
                       },
                       "Cancelled"},
        AfterwardsCase{"NoOutputFolder",
                       [](TScratch& s, app::TForm1& form, framework::TMessageResponder&) {
                         form.RadioButton2->setChecked(true);
                         form.Edit2->setText(QString::fromStdString(s / "missing"));
                         // A new name, so no overwrite question comes before the missing output
                         // folder is found.
                         return MakeAlbum(s, "second");
                       },
                       "Nothing packed: the output folder does not exist"},
        AfterwardsCase{"EmptyFolder",
                       [](TScratch& s, app::TForm1&, framework::TMessageResponder&) {
                         MakeFolder(s / "empty");
                         return s / "empty";
                       },
                       "Nothing to pack"}),
    [](const ::testing::TestParamInfo<AfterwardsCase>& test) { return test.param.name; });

}  // namespace
