// Loading archiver libraries by file name. A library is an ELF shared object named exactly
// as the program asks for it ("ZIP32J.DLL"); it is looked for in the library search folders
// first (by default the executable's folder, then ../lib/mupak beside it) and then through
// the system's dlopen search. Entries are extern "C" symbols looked up by exact name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;

namespace platform {

// Loads the library; null when it cannot be found or loaded. A name holding a delimiter is
// opened as that path only.
HMODULE LoadLibrary(std::string_view fileName);
// Releases one load of the library; false for a null handle or when the system refuses.
bool FreeLibrary(HMODULE module);
// The entry's address, or null. The name is compared exactly (case-sensitive).
void* GetProcAddress(HMODULE module, const std::string& entryName);
// The file the library was loaded from; empty for a null handle.
std::string GetModuleFileName(HMODULE module);
// Why the last LoadLibrary of this thread failed, as the system words it.
std::string LastLibraryError();

// The folders LoadLibrary tries before the system's search, in order.
std::vector<std::string> LibrarySearchFolders();
void SetLibrarySearchFolders(std::vector<std::string> folders);
// Back to the executable's folder and ../lib/mupak beside it.
void ResetLibrarySearchFolders();

// Whether LoadLibrary goes on to the system's search when no search folder holds the library
// (On by default). Off keeps a test on the folders it names: the system's search would find the
// real libraries built beside the tests through the executable's run path.
enum class TSystemSearch { On, Off };

// Sets the search folders (and the system search) for the lifetime of the object, then restores
// the previous ones.
class TLibrarySearchScope {
 public:
  explicit TLibrarySearchScope(std::vector<std::string> folders,
                               TSystemSearch system = TSystemSearch::On);
  ~TLibrarySearchScope();
  TLibrarySearchScope(const TLibrarySearchScope&) = delete;
  TLibrarySearchScope& operator=(const TLibrarySearchScope&) = delete;

 private:
  std::vector<std::string> saved_;
  TSystemSearch savedSystem_;
};

// Owns one load of a library.
class TLibrary {
 public:
  TLibrary() = default;
  explicit TLibrary(std::string_view fileName) : handle_(LoadLibrary(fileName)) {}
  ~TLibrary() { Reset(); }
  TLibrary(TLibrary&& other) noexcept : handle_(other.Release()) {}
  TLibrary& operator=(TLibrary&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  HMODULE Handle() const { return handle_; }
  bool Loaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return Loaded(); }
  // Loads the library when none is held; whether one is held afterwards.
  bool Load(std::string_view fileName) {
    if (!handle_) handle_ = LoadLibrary(fileName);
    return Loaded();
  }
  void Reset() {
    if (handle_) FreeLibrary(handle_);
    handle_ = nullptr;
  }
  HMODULE Release() {
    HMODULE h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  HMODULE handle_ = nullptr;
};

}  // namespace platform
