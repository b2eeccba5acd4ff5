// MUPAK's start. Without arguments it shows the main window and packs what is dropped on it;
// with arguments it packs each one as a folder into argument + ".zip.mp3" and ends without
// showing a window. Command-line mode needs no display.
#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "app/Application.h"
#include "png/GLDPNG.h"
#include "platform/CodePage.h"

int main(int argc, char** argv) {
  platform::SetAnsiCodePage(platform::CodePageFromLocale());
  // PNG pictures are a known picture format for the whole run.
  gldpng::TGLDPNGRegistration pngFormat;
  app::ChoosePlatformForStart(argc > 1);
  QApplication application(argc, argv);
  app::TQtMessagePresenter presenter;
  framework::TPresenterScope presenterScope(presenter);

  if (argc > 1) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return app::RunCommandLine(arguments);
  }
  return app::RunWindow(application);
}
