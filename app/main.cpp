// MUPAK's start. Without arguments it shows the main window and packs what is dropped on it;
// with arguments it packs each folder into argument + ".zip.mp3", and each playlist as a drop
// does, and ends without showing a window. Command-line mode needs no display. The arguments are
// read before Qt sees them: Qt would take a folder named like one of its options ("-reverse",
// "-style") for that option, so in command-line mode it gets the program's name alone.
#include <QApplication>
#include <QTranslator>
#include <cstdlib>
#include <iostream>

#include "app/Application.h"
#include "app/Translation.h"
#include "platform/CodePage.h"
#include "png/GLDPNG.h"

int main(int argc, char** argv) {
  platform::SetAnsiCodePage(platform::CodePageFromLocale());
  const app::TStartRequest request =
      app::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  using TKind = app::TStartRequest::TKind;
  switch (request.Kind) {
    case TKind::Help:
      std::cout << app::UsageText();
      return app::kExitPacked;
    case TKind::Version:
      std::cout << app::VersionText();
      return app::kExitPacked;
    case TKind::Usage:
      std::cerr << "mupak: unknown option " << request.Unknown << "\n" << app::UsageText();
      return app::kExitUsage;
    case TKind::Window:
    case TKind::Pack:
      break;
  }
  // PNG pictures are a known picture format for the whole run.
  gldpng::TGLDPNGRegistration pngFormat;
  const bool commandLine = request.Kind == TKind::Pack;
  app::ChoosePlatformForStart(commandLine);
  int qtArgc = commandLine ? 1 : argc;
  QApplication application(qtArgc, argv);
  const std::unique_ptr<QTranslator> translation = app::InstallTranslations();
  app::TQtMessagePresenter presenter;
  framework::TPresenterScope presenterScope(presenter);
  if (commandLine) return app::RunCommandLine(request);
  return app::RunWindow(application);
}
