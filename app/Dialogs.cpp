/*
 * Builds the program's message boxes as framework requests and shows them with Qt, or through the
 * terminal presenter when there is no display. Each helper fills a TMessageRequest with a caption,
 * text, icon, buttons and the result Escape gives, then hands it to framework::ShowMessageRequest.
 * The presenter translates every text, adds the buttons in order and maps the clicked one back to
 * its result. Texts go into Qt as UTF-8 and come back in the ANSI code page.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <map>

#include "app/Translation.h"
#include "platform/CodePage.h"

namespace app {
namespace {

constexpr const char* kProgramTitle = "MUPAK";

QMessageBox::Icon ToQtIcon(framework::TMsgIcon icon) {
  switch (icon) {
    case framework::TMsgIcon::Information:
      return QMessageBox::Information;
    case framework::TMsgIcon::Warning:
      return QMessageBox::Warning;
    case framework::TMsgIcon::Error:
      return QMessageBox::Critical;
    case framework::TMsgIcon::Question:
      return QMessageBox::Question;
    case framework::TMsgIcon::None:
      break;
  }
  // None, and any value not listed above, gives no icon.
  return QMessageBox::NoIcon;
}

framework::TMessageRequest OkBox(std::string caption, std::string text, framework::TMsgIcon icon) {
  framework::TMessageRequest request;
  request.Caption = std::move(caption);
  request.Text = std::move(text);
  request.Icon = icon;
  // Escape also answers OK, so the box gives the same result however it is closed.
  request.Buttons = {{"OK", framework::mrOk}};
  request.EscapeResult = framework::mrOk;
  return request;
}

// The request in the user's language.
framework::TMessageRequest Translated(framework::TMessageRequest request) {
  // Translation happens at show time, so callers build requests from untranslated texts.
  request.Caption = TrMessage(request.Caption);
  request.Text = TrMessage(request.Text);
  for (framework::TMsgButton& button : request.Buttons) button.Caption = TrMessage(button.Caption);
  return request;
}

}  // namespace

QString ToQString(const std::string& ansi) {
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

std::string FromQString(const QString& text) {
  return platform::Utf8ToAnsi(text.toStdString());
}

bool HaveDisplay() {
  const QString name = QGuiApplication::platformName();
  // An empty platform name also counts as no display.
  return !name.isEmpty() && name != "offscreen" && name != "minimal";
}

int TQtMessagePresenter::Present(const framework::TMessageRequest& untranslated) {
  const framework::TMessageRequest request = Translated(untranslated);
  // The terminal presenter gets the request already translated, so nothing is translated twice.
  if (!HaveDisplay()) return framework::TTerminalPresenter().Present(request);
  QMessageBox box(ToQtIcon(request.Icon), ToQString(request.Caption),
                  ToQString(request.Text).replace("\r\n", "\n"), QMessageBox::NoButton,
                  QApplication::activeWindow());
  std::map<QAbstractButton*, int> results;
  for (std::size_t i = 0; i < request.Buttons.size(); ++i) {
    // One role for all keeps the buttons in the order given.
    QPushButton* button =
        box.addButton(ToQString(request.Buttons[i].Caption), QMessageBox::ActionRole);
    results[button] = request.Buttons[i].Result;
    // DefaultButton is an index into Buttons, while EscapeResult is a result value. When several
    // buttons share that result, the last of them becomes the escape button.
    if (i == request.DefaultButton) box.setDefaultButton(button);
    if (request.Buttons[i].Result == request.EscapeResult) box.setEscapeButton(button);
  }
  box.exec();
  const auto it = results.find(box.clickedButton());
  // When the box closes with no button clicked, clickedButton is null, the lookup finds nothing,
  // and the escape result is returned.
  return it == results.end() ? request.EscapeResult : it->second;
}

void ShowWarning(const std::string& text) {
  framework::ShowMessageRequest(OkBox("警告", text, framework::TMsgIcon::Warning));
}

void ShowMessage(const std::string& text) {
  framework::ShowMessageRequest(OkBox(kProgramTitle, text, framework::TMsgIcon::None));
}

void ShowErrorBox(const std::string& text) {
  framework::ShowMessageRequest(OkBox(kProgramTitle, text, framework::TMsgIcon::Error));
}

int AskOverwrite(const std::string& archivePath) {
  framework::TMessageRequest request;
  request.Caption = "情報";
  request.Text = "\"" + archivePath + "\"は存在します。\r\n上書きしますか？\r\n" +
                 "([いいえ]の場合、衝突しないようなファイル名にします)";
  request.Icon = framework::TMsgIcon::Information;
  request.Buttons = {{"はい(&Y)", framework::mrYes},
                     {"いいえ(&N)", framework::mrNo},
                     {"キャンセル", framework::mrCancel},
                     {"すべてはい(&A)", framework::mrYesToAll}};
  // Enter answers with the first button, mrYes. Escape gives mrCancel.
  request.DefaultButton = 0;
  request.EscapeResult = framework::mrCancel;
  return framework::ShowMessageRequest(request);
}

bool AskStopPacking() {
  framework::TMessageRequest request;
  request.Caption = "確認";
  request.Text = "圧縮中です。\r\n中止して終了しますか？";
  request.Icon = framework::TMsgIcon::Question;
  request.Buttons = {{"はい(&Y)", framework::mrYes}, {"いいえ(&N)", framework::mrNo}};
  // Enter or Escape keep the pack going: stopping it takes a deliberate answer.
  request.DefaultButton = 1;
  request.EscapeResult = framework::mrNo;
  return framework::ShowMessageRequest(request) == framework::mrYes;
}

void ProcessMessages() {
  // Handles only the events already waiting and returns without blocking.
  QCoreApplication::processEvents();
}

}  // namespace app
