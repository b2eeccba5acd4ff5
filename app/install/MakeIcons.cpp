// Draws the program's logo into the desktop's icon sizes at build time:
// make_icons FOLDER SIZE... writes FOLDER/SIZExSIZE/apps/mupak.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>

#include "app/Logo.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_icons FOLDER SIZE...\n";
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
    if (size <= 0 || !QDir().mkpath(dir) || !app::MakeLogo(size).save(dir + "/mupak.png")) {
      std::cerr << "make_icons: cannot write the " << argv[i] << " pixel icon into "
                << dir.toStdString() << "\n";
      return 1;
    }
  }
  return 0;
}
