// Helpers of the application tests: scratch folders, files, real drops on the main window, the
// unzip peer, and a window pair made the way the program makes it, with its settings in a
// scratch folder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

namespace apptest {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with all it holds.
using TScratch = mupak::testing::TScratchFolder;
using mupak::testing::MakeFolder;
using mupak::testing::ReadFile;
using mupak::testing::ShellQuoted;
using mupak::testing::WriteFile;

// Runs a shell command; returns its standard output and sets status to its exit status.
std::string Run(const std::string& command, int* status = nullptr);

// The member names of an archive as unzip lists them (sorted); fails the test when unzip -t
// does not pass the archive.
std::vector<std::string> ZipNames(const std::string& archive);
bool ZipTestPasses(const std::string& archive);
// The compression methods unzip -v reports ("Stored", "Defl:N", ...), one per member.
std::set<std::string> ZipMethods(const std::string& archive);

// Sends the window a drop of the given local paths, as a file manager does.
void Drop(QWidget& window, const std::vector<std::string>& paths);
// Queues a drop, delivered when the window system's messages are next processed.
void PostDrop(QWidget& window, const std::vector<std::string>& paths);

// Form1 and Form2 as the program makes them, with settings and work folder in a scratch
// folder; the globals name them while the object lives.
class TWindows {
 public:
  explicit TWindows(const std::string& folder);
  ~TWindows();
  app::TForm1& Form1() { return *form1_; }
  app::TForm2& Form2() { return *form2_; }
  app::TAppPaths Paths() const { return paths_; }
  // Destroys the main window as the program's end does (the settings are written).
  void Close();

 private:
  app::TAppPaths paths_;
  std::unique_ptr<app::TForm1> form1_;
  std::unique_ptr<app::TForm2> form2_;
};

// Puts a file into folder whose name in an archive would be longer than a ZIP member's name can
// be (65,535 bytes), so that packing the folder fails whoever runs it, root included.
void MakeUnpackableFile(const std::string& folder);

// Standard input from /dev/null for the lifetime of the object: no terminal to ask on.
class TNoTerminal {
 public:
  TNoTerminal() : saved_(::dup(STDIN_FILENO)) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  ~TNoTerminal() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The settings file's lines.
std::vector<std::string> Lines(const std::string& path);

}  // namespace apptest
