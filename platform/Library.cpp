/*
 * Finds and loads shared libraries through dlopen, trying a list of search folders before the
 * system's own search. The folder list and the system-search switch live in one process-wide
 * object behind a mutex. The list is filled with the defaults on first use unless a setter ran
 * first, and TLibrarySearchScope saves and restores both. The text of a load failure is kept per
 * thread.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace platform {
namespace {

struct TSearchFolders {
  std::mutex mutex;
  std::vector<std::string> folders;
  // False until the list is first read or set, so the executable's folder is looked up only when
  // needed.
  bool initialised = false;
  TSystemSearch system = TSystemSearch::On;
};

TSearchFolders& SearchFolders() {
  static TSearchFolders state;
  return state;
}

TSystemSearch SystemSearch() {
  TSearchFolders& s = SearchFolders();
  std::lock_guard lock(s.mutex);
  return s.system;
}

void SetSystemSearch(TSystemSearch system) {
  TSearchFolders& s = SearchFolders();
  std::lock_guard lock(s.mutex);
  s.system = system;
}

std::vector<std::string> DefaultSearchFolders() {
  const std::string exeDir = ExecutableDir();
  // Without the executable's folder there are no search folders, and only the system's search can
  // find a library.
  if (exeDir.empty()) return {};
  return {exeDir, ExpandFileName(exeDir + "../lib/mupak")};
}

// Written only on failures, so after a successful load it still holds the text of an earlier
// failure of this thread.
thread_local std::string lastError;

HMODULE Open(const std::string& path) {
  // RTLD_LOCAL: two libraries exporting the same entry names must not see each other's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    lastError = error ? error : "";
  }
  return static_cast<HMODULE>(handle);
}

}  // namespace

HMODULE LoadLibrary(std::string_view fileName) {
  if (fileName.empty()) return nullptr;
  const std::string name(fileName);
  // A name with a delimiter skips both the search folders and the system's search.
  if (FindChar(name, kPathDelimiter) != std::string::npos) return Open(name);
  for (const std::string& folder : LibrarySearchFolders()) {
    const std::string candidate = JoinPath(folder, name);
    if (FileExists(candidate)) {
      // A file that exists but fails to load does not end the search: the next folder is tried,
      // and lastError keeps that failure unless a later one overwrites it.
      if (HMODULE module = Open(candidate)) return module;
    }
  }
  if (SystemSearch() == TSystemSearch::Off) {
    lastError = name + ": not in the library search folders";
    return nullptr;
  }
  return Open(name);
}

bool FreeLibrary(HMODULE module) {
  return module && ::dlclose(module) == 0;
}

void* GetProcAddress(HMODULE module, const std::string& entryName) {
  if (!module || entryName.empty()) return nullptr;
  return ::dlsym(module, entryName.c_str());
}

std::string GetModuleFileName(HMODULE module) {
  if (!module) return {};
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

std::string LastLibraryError() {
  return lastError;
}

std::vector<std::string> LibrarySearchFolders() {
  TSearchFolders& s = SearchFolders();
  std::lock_guard lock(s.mutex);
  if (!s.initialised) {
    s.folders = DefaultSearchFolders();
    s.initialised = true;
  }
  return s.folders;
}

void SetLibrarySearchFolders(std::vector<std::string> folders) {
  TSearchFolders& s = SearchFolders();
  std::lock_guard lock(s.mutex);
  s.folders = std::move(folders);
  s.initialised = true;
}

void ResetLibrarySearchFolders() {
  TSearchFolders& s = SearchFolders();
  std::lock_guard lock(s.mutex);
  s.folders = DefaultSearchFolders();
  s.initialised = true;
}

TLibrarySearchScope::TLibrarySearchScope(std::vector<std::string> folders, TSystemSearch system)
    : saved_(LibrarySearchFolders()), savedSystem_(SystemSearch()) {
  SetLibrarySearchFolders(std::move(folders));
  SetSystemSearch(system);
}

TLibrarySearchScope::~TLibrarySearchScope() {
  SetLibrarySearchFolders(std::move(saved_));
  SetSystemSearch(savedSystem_);
}

}  // namespace platform
