// The program's message boxes, all through the framework's message layer, and the window
// system's presenter for that layer. Also the one place pending window messages are processed.
#pragma once

#include <string>

#include "framework/MessageBox.h"

class QString;

namespace app {

// The Qt message box; with no display (the offscreen platform) it hands the request to the
// terminal presenter.
class TQtMessagePresenter : public framework::TMessagePresenter {
 public:
  int Present(const framework::TMessageRequest& request) override;
};

// Whether windows can be shown to a user (a platform other than offscreen or minimal).
bool HaveDisplay();

// Caption "警告", warning icon, one "OK" button.
void ShowWarning(const std::string& text);
// Plain box with the program's title as caption and one "OK" button.
void ShowMessage(const std::string& text);
// An error that ended an operation: program title, error icon, "OK".
void ShowErrorBox(const std::string& text);
// The overwrite question about an existing archive: 6 yes, 7 no, 2 cancel, 10 yes to all.
int AskOverwrite(const std::string& archivePath);

// Closing the window while it packs: true when the user chose to stop the pack and quit.
bool AskStopPacking();

// Lets the window system repaint and deliver what is waiting.
void ProcessMessages();

// Texts given to Qt widgets are UTF-8; the program's texts are in the ANSI code page.
QString ToQString(const std::string& ansi);
std::string FromQString(const QString& text);

}  // namespace app
