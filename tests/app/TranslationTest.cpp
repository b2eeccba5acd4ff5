// The program's languages: its own Japanese texts unless a translation is installed (as main()
// does for the user's locale), the English translation for other locales, and Qt's own Japanese
// texts for a Japanese locale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTranslator>
#include <cstdlib>

#include "AppTestSupport.h"
#include "app/Dialogs.h"
#include "app/Translation.h"
#include "archiver/backends/ArchiverDllApi.h"
#include "framework/MessageBox.h"

namespace {

using apptest::TScratch;
using apptest::TWindows;

// Sets LC_ALL for as long as the object lives.
class TLocaleScope {
 public:
  // old_ stays empty when LC_ALL was unset, so the destructor unsets it. An LC_ALL that was set to
  // an empty string is therefore also unset afterwards.
  explicit TLocaleScope(const char* locale) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", locale, 1);
  }
  ~TLocaleScope() {
    if (old_.empty()) {
      ::unsetenv("LC_ALL");
    } else {
      ::setenv("LC_ALL", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

// Every text a window shows or says about its controls (captions, tooltips, accessible names,
// items, grid cells), with the control's name.
std::vector<std::pair<QString, QString>> TextsOf(QWidget& window) {
  // Widgets without an object name, and Qt's internal qt_ ones, are skipped. Every other widget
  // gives its tooltip and accessible name, plus its button text, group title, label text or each
  // combo item as its type allows.
  std::vector<std::pair<QString, QString>> texts;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    const QString name = w->objectName();
    texts.emplace_back(name, w->toolTip());
    texts.emplace_back(name, w->accessibleName());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts.emplace_back(name, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts.emplace_back(name, g->title());
    if (auto* l = qobject_cast<QLabel*>(w)) texts.emplace_back(name, l->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) texts.emplace_back(name, c->itemText(i));
    }
  }
  return texts;
}

bool HasJapanese(const QString& text) {
  // The ranges run from U+3000 through the CJK ideographs, which covers kana and kanji, plus the
  // halfwidth and fullwidth forms U+FF00 to U+FFEF.
  static const QRegularExpression kJapanese("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]");
  return text.contains(kJapanese);
}

// Any ja_JP locale counts as Japanese whatever its encoding; every other locale does not.
TEST(Translation, TheLocaleDecidesTheLanguage) {
  const struct {
    const char* LcAll;
    bool Japanese;
  } cases[] = {{"ja_JP.UTF-8", true},
               {"ja_JP.eucJP", true},
               {"C.UTF-8", false},
               {"en_GB.UTF-8", false},
               {"de_DE", false}};
  for (const auto& c : cases) {
    TLocaleScope locale(c.LcAll);
    EXPECT_EQ(app::LocaleIsJapanese(), c.Japanese) << c.LcAll;
  }
}

// No translator is installed here, so Tr and TrMessage return their Japanese source text
// unchanged.
TEST(Translation, WithoutAnInstalledTranslationTheTextsAreJapanese) {
  EXPECT_EQ(app::Tr("拡張子"), QString::fromUtf8("拡張子"));
  EXPECT_EQ(app::TrMessage("\"/a\" を作成できませんでした。"), "\"/a\" を作成できませんでした。");
}

TEST(Translation, AJapaneseLocaleGetsQtsOwnJapaneseTexts) {
  TLocaleScope locale("ja_JP.UTF-8");
  // InstallTranslations returns null when it finds no translation to install. The returned
  // translator lives only until the end of the test, and a QTranslator removes itself from the
  // application when it is destroyed.
  const std::unique_ptr<QTranslator> translation = app::InstallTranslations();
  ASSERT_NE(translation, nullptr) << "qtbase_ja.qm is missing (qt6-translations-l10n)";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
            QString::fromUtf8("キャンセル"));
  // In a Japanese locale the program's own texts stay as they are written.
  EXPECT_EQ(app::Tr("拡張子"), QString::fromUtf8("拡張子"));
}

TEST(Translation, OtherLocalesGetEveryTextInEnglish) {
  TLocaleScope locale("C.UTF-8");
  const std::unique_ptr<QTranslator> translation = app::InstallTranslations();
  ASSERT_NE(translation, nullptr);
  TScratch s;
  // The windows are built after the translator is installed, so they are set up with the English
  // texts.
  TWindows windows(s.Path());
  for (QWidget* window :
       {static_cast<QWidget*>(&windows.Form1()), static_cast<QWidget*>(&windows.Form2())}) {
    for (const auto& [name, text] : TextsOf(*window)) {
      EXPECT_FALSE(HasJapanese(text)) << name.toStdString() << ": " << text.toStdString();
    }
  }
  EXPECT_EQ(windows.Form1().GroupBox2->title(), "Extension");
  EXPECT_EQ(windows.Form2().StringGrid1->Cell(1, 0), "File name");

  // A composed message, line by line; the names it holds and the library's report stay.
  EXPECT_EQ(app::TrMessage("\"/音楽/a.zip\" を作成できませんでした。\r\n"
                           "結果コード 0x800A: 書庫が壊れています\r\n/x/レポート"),
            "Could not make \"/音楽/a.zip\".\r\nResult code 0x800A: The archive is broken\r\n"
            "/x/レポート");

  // The message boxes say it all in English: caption, text and buttons.
  apptest::TNoTerminal noTerminal;
  // The scope sends message boxes to the Qt presenter. With no terminal it writes the box to
  // stderr, where the test captures it. The file name is removed before the final check, since
  // only the name may stay Japanese.
  app::TQtMessagePresenter qt;
  framework::TPresenterScope scope(qt);
  ::testing::internal::CaptureStderr();
  app::AskOverwrite("/d/アルバム.zip.mp3");
  const std::string said = ::testing::internal::GetCapturedStderr();
  for (const char* text :
       {"[Information]", "\"/d/アルバム.zip.mp3\" exists.", "Overwrite it?", "Cancel"}) {
    EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
  }
  EXPECT_FALSE(HasJapanese(QString::fromStdString(said).remove("アルバム"))) << said;
}

TEST(Translation, EveryResultCodeIsDescribedInEnglish) {
  using namespace archiver::dllapi;  // NOLINT
  TLocaleScope locale("C.UTF-8");
  const std::unique_ptr<QTranslator> translation = app::InstallTranslations();
  ASSERT_NE(translation, nullptr);
  // Every named result code is listed, plus 0x7FFF.
  const std::int32_t codes[] = {kResultOk,           kErrorDiskSpace,      kErrorCannotWrite,
                                kErrorUnknownType,   kErrorMethod,         kErrorCannotRead,
                                kErrorFileCrc,       kErrorFileOpen,       kErrorPassword,
                                kErrorUnsafePath,    kErrorFileExists,     kErrorNoFiles,
                                kErrorBrokenArchive, kErrorCommandLine,    kErrorOutOfMemory,
                                kErrorTooLarge,      kErrorBufferTooSmall, kErrorInternal,
                                kErrorNotSupported,  kErrorUserCancel,     0x7FFF};
  for (const std::int32_t code : codes) {
    const QString text = app::Tr(DescribeResult(code));
    EXPECT_FALSE(HasJapanese(text)) << std::hex << code << ": " << text.toStdString();
  }
  EXPECT_EQ(app::Tr(DescribeResult(kErrorNotSupported)), "This format cannot do that");
  // Its own text, never the password's.
  EXPECT_STRNE(DescribeResult(kErrorNotSupported), DescribeResult(kErrorPassword));
}

TEST(Translation, EveryControlHasAnAccessibleNameAndTheLinkWorksFromTheKeyboard) {
  TScratch s;
  framework::TMessageResponder responder;
  TWindows windows(s.Path());
  for (QWidget* window :
       {static_cast<QWidget*>(&windows.Form1()), static_cast<QWidget*>(&windows.Form2())}) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // Windows are named by their titles.
      if (w->isWindow() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
  }
  app::TForm1& form = windows.Form1();
  EXPECT_EQ(form.ComboBox1->accessibleName(), QString::fromUtf8("圧縮方法"));
  // The link takes tab focus. Return, Enter and Space each open the page once and A does nothing,
  // so exactly three URLs are opened.
  EXPECT_TRUE(form.Label9->focusPolicy() & Qt::TabFocus);
  std::vector<std::string> opened;
  form.OpenUrl = [&](const std::string& url) { opened.push_back(url); };
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(form.Label9, &press);
  }
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(form.Label9, &other);
  EXPECT_EQ(opened, std::vector<std::string>(3, app::TForm1::HomepageUrl()));
  // Focus lights the link as the mouse does.
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(form.Label9, &in);
  EXPECT_EQ(form.Label9->palette().color(QPalette::WindowText), QColor(0, 255, 255));
}

}  // namespace
