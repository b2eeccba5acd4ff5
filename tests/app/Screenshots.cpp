// Takes the README's pictures: the main window while it packs and after the drop, and the m3u
// Editor with a clash.
// Run under a display with the Japanese font: xvfb-run build/tests/app_screenshots docs
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "archiver/backends/ArchiverDllApi.h"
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
  // Large enough for reports within each member: the picture during the pack is taken in the
  // second one.
  WriteFile(work / "音楽/アルバム/01 はじまり.mp3", std::string(600 * 1024, 'a'));
  WriteFile(work / "音楽/アルバム/02 おわり.mp3", std::string(600 * 1024, 'b'));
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
    // The pack thread waits at the third report within a member until the picture is taken.
    std::atomic<int> reports{0};
    std::atomic<bool> held{false}, taken{false};
    form1.OnPackReport = [&](std::int32_t state) {
      if (state != archiver::dllapi::kProgressInProcess || ++reports != 3) return;
      held = true;
      for (int waited = 0; !taken && waited < 10'000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    QTimer shooter;
    QObject::connect(&shooter, &QTimer::timeout, [&] {
      // Once the window's progress timer has shown the reports so far.
      if (!held || taken || form1.ProgressBar2->Position() == 0) return;
      if (!form1.grab().save(QString::fromStdString((out / "packing.png").string()))) status = 1;
      taken = true;
    });
    shooter.start(20);
    form1.QueueDrop({(work / "音楽/アルバム").string()});
    shooter.stop();
    if (!taken) status = 1;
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
