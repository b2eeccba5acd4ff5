#include "app/FolderDialog.h"

#include <unistd.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QWidget>
#include <iostream>

#include "platform/CodePage.h"

namespace app {
namespace {

QString ToQt(const std::string& ansi) {
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

bool HaveDisplay() {
  const QString platformName = QGuiApplication::platformName();
  return platformName != "offscreen" && platformName != "minimal";
}

// Without a display the folder is typed on the terminal; without a terminal the choice is
// cancelled at once rather than waiting for an answer that cannot come.
std::optional<std::string> AskOnTerminal(const TFolderDlg& dialog) {
  if (!::isatty(STDIN_FILENO)) {
    std::cerr << "(no display and no terminal to choose a folder on: cancelled)\n";
    return std::nullopt;
  }
  std::cerr << (dialog.Title.empty() ? std::string("Folder") : dialog.Title) << ": ";
  std::string line;
  if (!std::getline(std::cin, line) || line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> ChooseWithQt(const TFolderDlg& dialog) {
  if (!HaveDisplay()) return AskOnTerminal(dialog);
  QWidget* parent = dynamic_cast<QWidget*>(dialog.Owner());
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  // The classic browser offers no "new folder" button; the newer style does.
  if (!dialog.ShowNewButton) options |= QFileDialog::ReadOnly;
  const QString chosen =
      QFileDialog::getExistingDirectory(parent, ToQt(dialog.Title), ToQt(dialog.Root), options);
  if (chosen.isEmpty()) return std::nullopt;
  return platform::Utf8ToAnsi(chosen.toStdString());
}

}  // namespace

TFolderDlg::TFolderDlg(framework::TComponent* owner) : TComponent(owner), Chooser(ChooseWithQt) {}

framework::TPropertyList TFolderDlg::PublishedProperties() {
  namespace pub = framework::published;
  return {pub::Text("Title", Title), pub::Text("Root", Root), pub::Text("FolderName", FolderName),
          pub::Boolean("ShowNewButton", ShowNewButton, false)};
}

bool TFolderDlg::Execute() {
  std::optional<std::string> chosen = Chooser ? Chooser(*this) : std::nullopt;
  FolderName = chosen.value_or(std::string());
  return chosen.has_value();
}

}  // namespace app
