/*
 * Helpers that the application tests call, plus the process-wide setup they rely on. Shell
 * commands run through RunShell and return their output and exit status, which the unzip-based
 * archive checks parse. Drops are built as URL lists and then either sent synchronously to a
 * window or queued for the event loop. TWindows creates Form1 and then Form2 and points the
 * program's globals at them, and Close undoes this in reverse order. The global environment sets
 * the process's home, XDG folders, Qt platform, time zone, code page and library folder before it
 * creates the one QApplication.
 */
#include "AppTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/Library.h"

// The window tests that need a real window system choose xcb (under xvfb-run).
#ifndef MUPAK_TEST_QPA_PLATFORM
#define MUPAK_TEST_QPA_PLATFORM "offscreen"
#endif

namespace apptest {

// The status pointer is optional; a caller that passes null gets only the output.
std::string Run(const std::string& command, int* status) {
  mupak::testing::TToolResult result = mupak::testing::RunShell(command);
  if (status) *status = result.Status;
  return std::move(result.Output);
}

std::vector<std::string> ZipNames(const std::string& archive) {
  int status = 0;
  // -Z1 prints one member name per line, and stderr is discarded so that only names reach the
  // parser.
  const std::string out = Run("unzip -Z1 " + ShellQuoted(archive) + " 2>/dev/null", &status);
  std::vector<std::string> names;
  // A failing unzip, for a missing file or a non-archive, yields an empty list that matches no
  // expected names.
  if (status != 0) return names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  // Sorting makes comparisons independent of member order in the archive.
  std::sort(names.begin(), names.end());
  return names;
}

void MakeUnpackableFile(const std::string& folder) {
  // 270 folders of 250 bytes: about 67,800 bytes of path below the folder.
  mupak::testing::MakeDeepFile(folder, 270, 250, "deep.mp3", "x");
}

bool ZipTestPasses(const std::string& archive) {
  int status = 0;
  // -tq checks every member quietly, so only the exit status is used and all output is discarded.
  Run("unzip -tq " + ShellQuoted(archive) + " >/dev/null 2>&1", &status);
  return status == 0;
}

std::set<std::string> ZipMethods(const std::string& archive) {
  // The status is ignored: an unreadable archive produces no "compression method:" lines and so an
  // empty set.
  const std::string out = Run("unzip -Zv " + ShellQuoted(archive) + " 2>/dev/null");
  std::set<std::string> methods;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::string key = "compression method:";
    const std::size_t at = line.find(key);
    if (at != std::string::npos) {
      std::string method = line.substr(at + key.size());
      // Leading blanks are stripped, so "compression method:    none (stored)" becomes "none
      // (stored)".
      method.erase(0, method.find_first_not_of(' '));
      // A set, so members that share a method collapse: a two-member stored archive gives {"none
      // (stored)"}.
      methods.insert(method);
    }
  }
  return methods;
}

namespace {

// The caller owns the returned data; each path becomes a file URL.
QMimeData* UriList(const std::vector<std::string>& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  mime->setUrls(urls);
  return mime;
}

}  // namespace

void Drop(QWidget& window, const std::vector<std::string>& paths) {
  // Both events go through sendEvent, which returns only after the handler has run, so the data
  // can be freed when Drop returns.
  std::unique_ptr<QMimeData> mime(UriList(paths));
  const QPointF at(100, 100);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  // ASSERT in a void function returns early, so no drop is sent to a window that refused the drag.
  ASSERT_TRUE(enter.isAccepted()) << "the window refused the drag";
  QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &drop);
}

void PostDrop(QWidget& window, const std::vector<std::string>& paths) {
  // The event keeps a pointer to its data; the data lives until the window goes.
  QMimeData* mime = UriList(paths);
  QObject::connect(&window, &QObject::destroyed, [mime] { delete mime; });
  // Qt takes ownership of a posted event and delivers it only when events are next processed, for
  // instance during another drop's handling.
  QCoreApplication::postEvent(&window, new QDropEvent(QPointF(100, 100), Qt::CopyAction, mime,
                                                      Qt::LeftButton, Qt::NoModifier));
}

// paths_ is declared first, so it is built before TForm1 receives it: the settings file and the
// work folder both sit in the given folder.
TWindows::TWindows(const std::string& folder) : paths_{folder + "/mupak.ini", folder + "/tmp"} {
  form1_ = std::make_unique<app::TForm1>(paths_);
  // Each global is set as soon as its object exists; TForm2 is given the main form.
  app::Form1 = form1_.get();
  form2_ = std::make_unique<app::TForm2>(form1_.get());
  app::Form2 = form2_.get();
}

TWindows::~TWindows() {
  Close();
}

// Form2 goes before Form1 because it was made with a pointer to Form1, and each global is cleared
// before its object is destroyed; a second call finds both pointers empty and does nothing.
void TWindows::Close() {
  app::Form2 = nullptr;
  form2_.reset();
  app::Form1 = nullptr;
  form1_.reset();
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    // A trailing CR is dropped so that CRLF files compare like LF ones; an empty file gives no
    // lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The tests run on Qt's offscreen platform (or the one their executable chose), with the archiver
// libraries of this build, and with a home folder of their own: a folder deleted after packing goes
// to the Trash there.
class TQtEnvironment : public ::testing::Environment {
 public:
  // Every variable is set before QApplication is constructed, because Qt reads QT_QPA_PLATFORM
  // when the application is created.
  void SetUp() override {
    home_ = std::make_unique<TScratch>();
    ::setenv("HOME", home_->Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (*home_ / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*home_ / ".config").c_str(), 1);
    // MUPAK_TEST_PLATFORM overrides the choice (the race checker's runs: no X libraries).
    const char* platform = std::getenv("MUPAK_TEST_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : MUPAK_TEST_QPA_PLATFORM, 1);
    ::setenv("TZ", "UTC", 1);
    platform::SetAnsiCodePage(platform::TCodePage::Utf8);
    platform::SetLibrarySearchFolders({MUPAK_BUILD_DIR});
    // Static, because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    // The application goes first, while the home folder it may still use exists.
    application_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<TScratch> home_;
  std::unique_ptr<QApplication> application_;
};

// gtest owns the environment and calls SetUp before the first test and TearDown after the last;
// the variable only forces the registration at static initialization.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace apptest
