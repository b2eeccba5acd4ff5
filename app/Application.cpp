#include "app/Application.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "app/Unit2.h"
#include "platform/Paths.h"

namespace app {
namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Makes a global window pointer name an object for as long as the object lives.
template <class T>
class TGlobalScope {
 public:
  TGlobalScope(T*& global, T& object) : global_(global) { global_ = &object; }
  ~TGlobalScope() { global_ = nullptr; }
  TGlobalScope(const TGlobalScope&) = delete;
  TGlobalScope& operator=(const TGlobalScope&) = delete;

 private:
  T*& global_;
};

}  // namespace

void ChoosePlatformForStart(bool /*commandLine*/) {
  if (EnvironmentSet("QT_QPA_PLATFORM")) return;
  if (EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY")) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

int RunWindow(QApplication& application) {
  TForm1 form1;
  TGlobalScope<TForm1> form1Scope(Form1, form1);
  TForm2 form2(&form1);
  TGlobalScope<TForm2> form2Scope(Form2, form2);
  form1.show();
  return application.exec();
}

int RunCommandLine(const std::vector<std::string>& arguments, TAppPaths paths) {
  constexpr const char* kExt = ".zip.mp3";
  bool failed = false;
  TForm1 form1(std::move(paths));
  TGlobalScope<TForm1> form1Scope(Form1, form1);
  for (const std::string& argument : arguments) {
    // The archive goes beside the folder even when the folder is named with a trailing "/".
    const std::string folder =
        platform::ExpandFileName(platform::ExcludeTrailingPathDelimiter(argument));
    if (argument.empty() || !platform::DirectoryExists(folder)) {
      std::cerr << "mupak: " << argument << ": フォルダがありません\n";
      failed = true;
      continue;
    }
    try {
      const TPackResult result = form1.PackFolderResult(folder, folder + kExt, kExt);
      switch (result.Outcome) {
        case TPackOutcome::Packed: break;
        case TPackOutcome::NothingToPack:
          std::cerr << "mupak: " << argument << ": 格納するファイルがありません\n";
          break;
        case TPackOutcome::Cancelled:
          std::cerr << "mupak: " << argument << ": スキップしました\n";
          break;
        case TPackOutcome::Failed: failed = true; break;
      }
    } catch (const std::exception& e) {
      // An error of the archiver component ends the run.
      ShowErrorBox(e.what());
      failed = true;
      break;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace app
