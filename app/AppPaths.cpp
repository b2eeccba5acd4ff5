// The user's own places for the settings file and the playlist work folders, found the way a
// desktop program finds them (XDG base directories, TMPDIR).
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/Unit1.h"
#include "platform/Paths.h"

namespace app {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  return home;
}

// A relative XDG path is to be ignored, as the base directory rules say.
std::string ConfigFolder() {
  const std::string config = Environment("XDG_CONFIG_HOME");
  if (!config.empty() && config[0] == '/') return config;
  return HomeFolder() + "/.config";
}

std::string TemporaryFolder() {
  const std::string tmp = Environment("TMPDIR");
  if (!tmp.empty() && tmp[0] == '/' && platform::DirectoryExists(tmp)) return tmp;
  return "/tmp";
}

// Copies the settings an earlier version kept beside the program, when the user has none yet.
void TakeOverOldSettings(const std::string& settings) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(settings, ec)) return;
  const std::string old = platform::ExecutableDir() + "mupak.ini";
  if (!fs::is_regular_file(old, ec)) return;
  fs::copy_file(old, settings, fs::copy_options::skip_existing, ec);
}

}  // namespace

TAppPaths TAppPaths::ForUser() {
  const std::string folder = ConfigFolder() + "/mupak";
  // A folder that cannot be made shows when the settings are written.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  TAppPaths paths{folder + "/mupak.ini", TemporaryFolder()};
  TakeOverOldSettings(paths.SettingsFile);
  return paths;
}

}  // namespace app
