// Takes the README's pictures: the main window after a drop, and the m3u Editor with a clash.
// Run under a display with the Japanese font: xvfb-run build/tests/app_screenshots docs
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "framework/MessageBox.h"
#include "platform/Library.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: app_screenshots <folder for the pictures>\n";
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  platform::SetLibrarySearchFolders({MUPAK_BUILD_DIR});
  QApplication application(argc, argv);
  framework::TMessageResponder responder;

  const fs::path work = fs::temp_directory_path() / "mupak-screenshots";
  fs::remove_all(work);
  WriteFile(work / "音楽/アルバム/01 はじまり.mp3", std::string(20000, 'a'));
  WriteFile(work / "音楽/アルバム/02 おわり.mp3", std::string(20000, 'b'));
  WriteFile(work / "音楽/disc2/song.mp3", "x");
  WriteFile(work / "音楽/best/song.mp3", "y");
  WriteFile(work / "音楽/best.m3u",
            "#EXTM3U\ndisc2/song.mp3\nbest/song.mp3\nアルバム/02 おわり.mp3\n");

  int status = 0;
  {
    app::TForm1 form1({(work / "mupak.ini").string(), (work / "tmp").string()});
    app::Form1 = &form1;
    app::TForm2 form2(&form1);
    app::Form2 = &form2;
    form1.show();
    QApplication::processEvents();
    form1.WMDropFiles({(work / "音楽/アルバム").string()});
    QApplication::processEvents();
    if (!form1.grab().save(QString::fromStdString((out / "main-window.png").string()))) status = 1;

    form2.Reset();
    form2.ListUp((work / "音楽/best.m3u").string());
    form2.show();
    form2.StringGrid1->setCurrentCell(2, 1);
    QApplication::processEvents();
    if (!form2.grab().save(QString::fromStdString((out / "m3u-editor.png").string()))) status = 1;
    form2.hide();
    app::Form2 = nullptr;
    app::Form1 = nullptr;
  }
  fs::remove_all(work);
  return status;
}
