// The main window: its controls, its settings and what it does before anything is packed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

#include "AppTestSupport.h"
#include "archiver/ArchiveFile.h"
#include "framework/MessageBox.h"

namespace {

using apptest::Lines;
using apptest::TScratch;
using apptest::TWindows;
using apptest::WriteFile;

// Positions are relative to the parent widget. A null caption is not checked, while "" requires an
// empty caption. Tag -1 skips the Tag property check.
struct ControlCase {
  const char* name;
  const char* parent;
  int left, top, width, height;  // width -1: sized to its text
  const char* caption;
  int tag;  // -1: none
};

const ControlCase kControls[] = {
    {"GroupBox2", "Form1", 12, 12, 89, 117, "拡張子", -1},
    {"RadioButton3", "GroupBox2", 8, 16, 69, 17, ".zip.mp3", 3},
    {"RadioButton4", "GroupBox2", 8, 32, 53, 17, ".zip", 4},
    {"RadioButton5", "GroupBox2", 8, 48, 53, 17, ".mp3", 5},
    {"RadioButton6", "GroupBox2", 8, 64, 53, 17, "その他", 6},
    {"Edit3", "GroupBox2", 20, 84, 57, 20, ".zip.ogg", -1},
    {"Label1", "Form1", 112, 16, -1, -1, "圧縮方法", -1},
    {"ComboBox1", "Form1", 112, 32, 89, 20, "無圧縮", -1},
    {"Label8", "Form1", 112, 68, -1, -1, "オプション", -1},
    {"CheckBox2", "Form1", 112, 88, 157, 17, "ドロップしたフォルダを格納", -1},
    {"CheckBox3", "Form1", 112, 108, 161, 17, "圧縮後にフォルダを削除", -1},
    {"Panel1", "Form1", 208, 12, 153, 57, "", -1},
    {"Image1", "Panel1", 16, 12, 33, 33, "", -1},
    {"Label7", "Panel1", 81, 12, -1, -1, "\"MUPAK\"", -1},
    {"Label6", "Panel1", 68, 24, -1, -1, nullptr, -1},
    {"Label9", "Panel1", 76, 36, -1, -1, "Homepage", -1},
    {"GroupBox1", "Form1", 12, 136, 349, 101, "出力先", -1},
    {"RadioButton1", "GroupBox1", 8, 20, 113, 17, "同じフォルダ", 1},
    {"RadioButton2", "GroupBox1", 8, 44, 113, 17, "指定したフォルダ", 2},
    {"Edit2", "GroupBox1", 16, 64, 289, 20, "", -1},
    {"SpeedButton2", "GroupBox1", 308, 64, 21, 21, "...", -1},
    {"Label3", "Form1", 16, 261, -1, -1, "全体", -1},
    {"ProgressBar1", "Form1", 52, 257, 305, 16, nullptr, -1},
    {"Label2", "Form1", 52, 277, 305, 12, "", -1},
    {"Label4", "Form1", 16, 297, -1, -1, "各々", -1},
    {"ProgressBar2", "Form1", 52, 297, 305, 16, nullptr, -1},
    {"Label5", "Form1", 52, 317, 305, 12, "", -1},
    {"Button1", "Form1", 286, 331, 75, 22, "キャンセル", -1},
};

// A widget of none of these types yields an empty QString, which equals the "" expected for Panel1
// and Image1.
QString CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

// ASSERT_NE inside the loop ends the whole test at the first control that is missing. The window
// sets up without asking for any message box.
TEST(MainWindow, EveryControlHasItsNamePlaceCaptionAndTag) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  EXPECT_EQ(form.windowTitle(), "MUPAK");
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    auto* w = form.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), c.parent);
    EXPECT_EQ(w->x(), c.left);
    EXPECT_EQ(w->y(), c.top);
    if (c.width >= 0) {
      EXPECT_EQ(w->width(), c.width);
      EXPECT_EQ(w->height(), c.height);
    }
    if (c.caption) {
      EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.caption));
    }
    if (c.tag >= 0) {
      EXPECT_EQ(w->property("Tag").toInt(), c.tag);
    }
  }
  QStringList items;
  for (int i = 0; i < form.ComboBox1->count(); ++i) items << form.ComboBox1->itemText(i);
  EXPECT_EQ(items, QString::fromUtf8("無圧縮,最速,速度重視,標準,圧縮重視,最高圧縮").split(','));
  EXPECT_EQ(form.CheckBox2->toolTip(), QString::fromUtf8("ドロップしたフォルダも格納します"));
  EXPECT_EQ(form.CheckBox3->toolTip(),
            QString::fromUtf8("ドロップしたフォルダを圧縮後に削除します"));
  EXPECT_EQ(form.Label9->toolTip().toStdString(), app::TForm1::HomepageUrl());
  EXPECT_TRUE(form.Button1->isHidden());  // shown only while packing
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_EQ(form.font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(responder.Requests().size(), 0u);
}

// The archiver's file name is a single NUL character, not an empty string. r is -1 and the stream
// separator is ";#".
TEST(MainWindow, TheStoredFormGivesAZipFacadeAndAnEmptyFolderPicker) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  EXPECT_EQ(form.AF->ArchiverType(), archiver::TArchiverType::atZip);
  EXPECT_EQ(form.AF->FileName(), std::string(1, '\0'));
  EXPECT_EQ(form.AF->Options().r, -1);
  EXPECT_EQ(form.AF->Options().StreamSeparator, ";#");
  EXPECT_FALSE(form.FolderDlg1->ShowNewButton);
  EXPECT_EQ(form.FolderDlg1->Title, "");
  EXPECT_EQ(form.FolderDlg1->Root, "");
  EXPECT_EQ(form.FindComponent("AF"), form.AF.get());
  EXPECT_EQ(form.FindComponent("FolderDlg1"), form.FolderDlg1.get());
}

// At first start the window is 247 pixels high, which hides everything from the progress bars
// down. Close writes the section header and then the eight keys in a fixed order, with Top and
// Left taken from the window's position.
TEST(MainWindow, FirstStartShowsTheDefaultsAndWritesTheEightKeysInOrder) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  EXPECT_TRUE(form.RadioButton3->isChecked());
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.CheckBox3->isChecked());
  EXPECT_EQ(form.Edit3->text(), ".zip.ogg");
  EXPECT_EQ(form.Edit2->text(), "");
  EXPECT_EQ(form.x(), 575);
  EXPECT_EQ(form.y(), 224);
  // Only the settings show: the progress area is below the client area.
  EXPECT_EQ(form.width(), 371);
  EXPECT_EQ(form.height(), 247);
  EXPECT_GE(form.ProgressBar1->y(), form.height());

  windows.Close();
  EXPECT_EQ(Lines(s / "mupak.ini"),
            (std::vector<std::string>{"[MUPAK]", "Ext=3", "CustomExt=.zip.ogg", "Defrost=1",
                                      "DefrostFolder=", "SaveDropFolder=0", "DeleteDropFolder=0",
                                      "Top=224", "Left=575"}));
}

// checkedExt and checkedOutput give the number of the radio button that must end up checked.
struct SettingsCase {
  const char* name;
  const char* ini;
  int checkedExt;     // RadioButton3..6
  int checkedOutput;  // RadioButton1..2
  bool save, remove;  // CheckBox2, CheckBox3
  int top, left;
};

class MainWindowSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MainWindowSettings, AreReadInOrderAndStopWhereTheyMust) {
  const SettingsCase& c = GetParam();
  TScratch s;
  WriteFile(s / "mupak.ini", c.ini);
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  auto radio = [&](int n) {
    return form.findChild<QRadioButton*>(QString("RadioButton%1").arg(n));
  };
  EXPECT_TRUE(radio(c.checkedExt)->isChecked());
  EXPECT_TRUE(radio(c.checkedOutput)->isChecked());
  EXPECT_EQ(form.CheckBox2->isChecked(), c.save);
  EXPECT_EQ(form.CheckBox3->isChecked(), c.remove);
  EXPECT_EQ(form.y(), c.top);
  EXPECT_EQ(form.x(), c.left);
}

// The cases show the following. Ext=5 checks RadioButton5. Ext=2 stops reading, so the later keys
// keep their defaults. Defrost=3 also stops, but the Ext=4 read before it is kept. Ext=7 checks no
// extension button, yet reading goes on to Defrost=2. A nonzero DeleteDropFolder checks the box.
// Top may be hex, so 0x40 is 64. Values that are not numbers are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowSettings,
    ::testing::Values(
        SettingsCase{"Ext5", "[MUPAK]\nExt=5\n", 5, 1, false, false, 224, 575},
        SettingsCase{"Ext2StopsReading",
                     "[MUPAK]\nExt=2\nDefrost=2\nSaveDropFolder=1\nDeleteDropFolder=1\n", 3, 1,
                     false, false, 224, 575},
        SettingsCase{"Defrost3StopsReading",
                     "[MUPAK]\nExt=4\nDefrost=3\nSaveDropFolder=1\nDeleteDropFolder=1\n", 4, 1,
                     false, false, 224, 575},
        SettingsCase{"AllRead", "[MUPAK]\nExt=6\nDefrost=2\nSaveDropFolder=1\nDeleteDropFolder=5\n",
                     6, 2, true, true, 224, 575},
        SettingsCase{"Ext7NamesNoButton", "[MUPAK]\nExt=7\nDefrost=2\n", 3, 2, false, false, 224,
                     575},
        SettingsCase{"TopInHex", "[MUPAK]\nTop=0x40\nLeft=10\n", 3, 1, false, false, 64, 10},
        SettingsCase{"NotANumber", "[MUPAK]\nTop=abc\nExt=x\n", 3, 1, false, false, 224, 575}),
    [](const auto& param) { return std::string(param.param.name); });

// Positions far to the left, below or to the right of every screen must all end with the window
// inside the primary screen's free area.
TEST(MainWindow, APositionSavedOffEveryScreenOpensTheWindowOnTheScreen) {
  for (const char* ini : {"[MUPAK]\nTop=-5000\nLeft=-5000\n", "[MUPAK]\nTop=90000\nLeft=300\n",
                          "[MUPAK]\nTop=100\nLeft=70000\n"}) {
    SCOPED_TRACE(ini);
    TScratch s;
    WriteFile(s / "mupak.ini", ini);
    framework::TMessageResponder responder;
    TWindows windows(s.Path());
    const QRect frame(windows.Form1().pos(), windows.Form1().size());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
  }
}

TEST(MainWindow, TextsAreReadIntoTheEditBoxes) {
  TScratch s;
  WriteFile(s / "mupak.ini", "[MUPAK]\nCustomExt=.zip.flac\nDefrostFolder=/srv/音楽\n");
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  EXPECT_EQ(windows.Form1().Edit3->text(), ".zip.flac");
  EXPECT_EQ(windows.Form1().Edit2->text(), QString::fromUtf8("/srv/音楽"));
}

// The settings folder is removed while the windows live, so writing on close fails. Exactly one
// error message names the file.
TEST(MainWindow, AnUnwritableSettingsFileIsReportedAndTheRestIsNotWritten) {
  TScratch s;
  framework::TMessageResponder responder;
  const std::string folder = s / "gone";
  apptest::MakeFolder(folder);
  {
    TWindows windows(folder);
    std::filesystem::remove_all(folder);  // the settings' folder vanished while running
  }
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Text, folder + "/mupak.ini に書き込めません");
  EXPECT_EQ(responder.Requests()[0].Icon, framework::TMsgIcon::Error);
}

TEST(MainWindow, ChoicesSurviveARestart) {
  TScratch s;
  framework::TMessageResponder responder;
  {
    TWindows windows(s.Path());
    app::TForm1& form = windows.Form1();
    form.RadioButton6->setChecked(true);
    form.Edit3->setText(".zip.ogg2");
    form.RadioButton2->setChecked(true);
    form.Edit2->setText("/out");
    form.CheckBox2->setChecked(true);
    form.move(100, 80);
  }
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  EXPECT_TRUE(form.RadioButton6->isChecked());
  EXPECT_EQ(form.Edit3->text(), ".zip.ogg2");
  EXPECT_TRUE(form.RadioButton2->isChecked());
  EXPECT_EQ(form.Edit2->text(), "/out");
  EXPECT_TRUE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.CheckBox3->isChecked());
  EXPECT_EQ(form.x(), 100);
  EXPECT_EQ(form.y(), 80);
}

// A plain file is not usable, so the window keeps 247 pixels and ProgressBar1 stays at 0. An empty
// folder does count, and the window grows once to 357 and sets Grown. A second drop does not grow
// it again, and the width never changes.
TEST(MainWindow, GrowsBy110PixelsOnTheFirstDropThatHoldsAnItemOnly) {
  TScratch s;
  apptest::MakeFolder(s / "empty");
  apptest::WriteFile(s / "plain.txt", "x");
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  apptest::Drop(form, {s / "plain.txt"});  // nothing usable
  EXPECT_EQ(form.height(), 247);
  EXPECT_EQ(form.ProgressBar1->Max(), 0);
  EXPECT_EQ(form.ProgressBar1->Position(), 0);
  apptest::Drop(form, {s / "empty"});
  EXPECT_EQ(form.height(), 357);
  EXPECT_TRUE(form.Grown);
  apptest::Drop(form, {s / "empty"});
  EXPECT_EQ(form.height(), 357);
  EXPECT_EQ(form.width(), 371);
}

// The output folder is checked before anything is packed. The warning comes without the window
// growing, and no archive is written.
TEST(MainWindow, AMissingOutputFolderWarnsAndPacksNothing) {
  TScratch s;
  apptest::MakeFolder(s / "album");
  apptest::WriteFile(s / "album/a.mp3", "a");
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  form.RadioButton2->setChecked(true);
  form.Edit2->setText(QString::fromStdString(s / "nowhere"));
  apptest::Drop(form, {s / "album"});
  ASSERT_EQ(responder.Requests().size(), 1u);
  EXPECT_EQ(responder.Requests()[0].Caption, "警告");
  EXPECT_EQ(responder.Requests()[0].Text, "保存先フォルダ名が有効ではありません");
  EXPECT_EQ(responder.Requests()[0].Icon, framework::TMsgIcon::Warning);
  EXPECT_EQ(form.height(), 247);
  EXPECT_FALSE(std::filesystem::exists(s / "nowhere/album.zip.mp3"));
}

// A Chooser that returns nullopt cancels the choice, leaving Edit2 and FolderName as they were. A
// chosen folder fills Edit2 but does not switch the output choice to RadioButton2.
TEST(MainWindow, TheFolderButtonFillsTheOutputFolderOnly) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  form.Edit2->setText("/before");
  form.FolderDlg1->Chooser = [](const app::TFolderDlg&) -> std::optional<std::string> {
    return std::nullopt;
  };
  form.SpeedButton2->click();
  EXPECT_EQ(form.Edit2->text(), "/before");  // cancelled
  EXPECT_EQ(form.FolderDlg1->FolderName, "");

  form.FolderDlg1->Chooser = [](const app::TFolderDlg&) -> std::optional<std::string> {
    return "/srv/music";
  };
  form.SpeedButton2->click();
  EXPECT_EQ(form.Edit2->text(), "/srv/music");
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_FALSE(form.RadioButton2->isChecked());
}

// The link is blue at rest and cyan under the mouse. More than 10 strongly blue pixels in the
// grabbed image show that the colour is really drawn. Label9MouseDown opens the page through
// OpenUrl.
TEST(MainWindow, TheLinkChangesColourUnderTheMouseAndOpensThePage) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  std::string opened;
  form.OpenUrl = [&](const std::string& url) { opened = url; };
  auto colour = [&] { return form.Label9->palette().color(QPalette::WindowText); };
  EXPECT_EQ(colour(), QColor(0, 0, 255));
  // And it is drawn so: the text's darkest pixels are blue.
  const QImage drawn = form.Label9->grab().toImage();
  int bluePixels = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++bluePixels;
    }
  }
  EXPECT_GT(bluePixels, 10);

  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(form.Label9, &enter);
  EXPECT_EQ(colour(), QColor(0, 255, 255));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(form.Label9, &leave);
  EXPECT_EQ(colour(), QColor(0, 0, 255));
  form.Label9MouseDown();
  EXPECT_EQ(opened, app::TForm1::HomepageUrl());
}

// For a playlist, ArchiveNameFor drops the extension without regard to letter case; a folder just
// gets the extension appended. With RadioButton2 checked, Edit2 replaces the parent folder. Edit2
// is joined with "/" as it stands, so "/" gives "//album.zip".
TEST(MainWindow, ArchiveNamesFollowTheOutputChoice) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  EXPECT_EQ(form.ArchiveNameFor("/data/album", false, ".zip.mp3"), "/data/album.zip.mp3");
  EXPECT_EQ(form.ArchiveNameFor("/m/best.m3u", true, ".zip"), "/m/best.zip");
  EXPECT_EQ(form.ArchiveNameFor("/m/best.M3U", true, ".zip"), "/m/best.zip");
  form.RadioButton2->setChecked(true);
  form.Edit2->setText("/out");
  EXPECT_EQ(form.ArchiveNameFor("/data/album", false, ".zip.mp3"), "/out/album.zip.mp3");
  EXPECT_EQ(form.ArchiveNameFor("/m/best.m3u", true, ".mp3"), "/out/best.mp3");
  form.Edit2->setText("/");
  EXPECT_EQ(form.ArchiveNameFor("/data/album", false, ".zip"), "//album.zip");
}

// LevelToJm maps the six list positions to 0, 1, 3, 5, 7 and 9, and -1 maps to -1. ChosenExtension
// takes RadioButton6's extension from Edit3. Text typed into the non-editable box leaves the level
// at index 0.
TEST(MainWindow, TheLevelTableAndTheChosenExtension) {
  const int expected[] = {0, 1, 3, 5, 7, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(app::LevelToJm(i), expected[i]);
  EXPECT_EQ(app::LevelToJm(-1), -1);

  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  app::TForm1& form = windows.Form1();
  EXPECT_EQ(form.ChosenExtension(), ".zip.mp3");
  form.RadioButton4->setChecked(true);
  EXPECT_EQ(form.ChosenExtension(), ".zip");
  form.RadioButton5->setChecked(true);
  EXPECT_EQ(form.ChosenExtension(), ".mp3");
  form.RadioButton6->setChecked(true);
  form.Edit3->setText(".zip.ogg");
  EXPECT_EQ(form.ChosenExtension(), ".zip.ogg");
  // The level box takes no typed text: it always names one of its levels.
  EXPECT_FALSE(form.ComboBox1->isEditable());
  form.ComboBox1->setEditText("typed");
  EXPECT_EQ(form.LevelIndex(), 0);
  form.ComboBox1->setCurrentIndex(3);
  EXPECT_EQ(form.LevelIndex(), 3);
}

}  // namespace
