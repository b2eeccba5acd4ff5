/*
 * Helpers the library tests share: loading each built library once and running its command
 * entries, spelling names and command lines as the ZIP back-end writes them, running shell tools,
 * python scripts and unprivileged children, patching archive bytes, and snapshotting a folder
 * tree. The library getters keep one loaded instance each for the life of the test program. A tree
 * snapshot is a map keyed by relative path with no absolute paths in it, so trees under different
 * roots compare equal when their contents match.
 */
#include "tests/dlls/DllTestSupport.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace dllstest {

// RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here with
// the loader's message rather than at its first call.
TLibrary::TLibrary(const std::string& fileName)
    : handle_(::dlopen((std::string(MUPAK_BUILD_DIR) + "/" + fileName).c_str(), RTLD_NOW)) {
  if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load ") + ::dlerror());
}

TLibrary::~TLibrary() {
  ::dlclose(handle_);
}

// dlsym answers null for a missing symbol, and Entry casts that null unchanged.
void* TLibrary::Symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

// Loaded on first use and kept until the program exits, so every test shares one instance and
// whatever state it keeps.
const TLibrary& ZipLibrary() {
  static const TLibrary library("ZIP32J.DLL");
  return library;
}

const TLibrary& UnZipLibrary() {
  static const TLibrary library("UNZIP32.DLL");
  return library;
}

TCommandResult RunLibraryCommand(const TLibrary& library, const char* entry,
                                 const std::string& line, HWND window) {
  // Output is the buffer's text up to its first NUL.
  std::vector<char> output(1 << 16, '\x7f');
  const auto command = library.Entry<TCommandEntry>(entry);
  const std::int32_t result =
      command(window, line.c_str(), output.data(), static_cast<std::uint32_t>(output.size()));
  return {result, std::string(output.data())};
}

TCommandResult RunZip(const std::string& commandLine, HWND window) {
  return RunLibraryCommand(ZipLibrary(), "Zip", commandLine, window);
}

TCommandResult RunUnZip(const std::string& commandLine, HWND window) {
  return RunLibraryCommand(UnZipLibrary(), "UnZip", commandLine, window);
}

// Only a leading "-" is escaped, so the name is not read as a switch. Every "[" becomes "[[]", a
// class holding just "[". For example, "-b[1]" gives "[-]b[[]1]".
std::string EscapedName(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  if (!name.empty() && name[0] == '-') {
    out = "[-]";
    start = 1;
  }
  for (std::size_t i = start; i < name.size(); ++i) {
    if (name[i] == '[') {
      out += "[[]";
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// With switches "-D" the line begins ' -D  "archive" "base/"', with two spaces before the archive,
// and then ' "name"' for each escaped name.
std::string PackCommandLine(const std::string& switches, const std::string& archive,
                            const std::string& base, const std::vector<std::string>& names) {
  std::string line = " " + switches + "  " + Quoted(archive) + " " + Quoted(base);
  for (const std::string& name : names) line += " " + Quoted(EscapedName(name));
  return line;
}

int RunUnprivileged(const std::function<bool()>& body) {
  // Buffered output is flushed before fork so the child does not print it a second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped before the user, because after setuid the child could no longer change
    // its group. Exit status 3 means the drop failed, and _exit keeps the child from running the
    // parent's exit handlers.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that did not exit normally, for example one killed by a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OpenToEveryone(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat info {};
    // Paths that do not exist are skipped. Folders get 0777 so the other user can enter them and
    // create files in them; files get 0666.
    if (::stat(path.c_str(), &info) != 0) continue;
    ::chmod(path.c_str(), S_ISDIR(info.st_mode) ? 0777 : 0666);
  }
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  // directory_iterator gives no set order, so the names are sorted to make lists comparable; a
  // missing folder throws std::filesystem::filesystem_error.
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TToolResult RunTool(const std::string& command) {
  // The peers print names in their own locale's encoding ("#U..." escapes under C): they always
  // run under UTF-8, whatever locale the tests run in.
  return mupak::testing::RunShell("export LC_ALL=C.UTF-8; " + command + " 2>&1");
}

TToolResult RunPython(const TTempDir& dir, const std::string& script,
                      const std::vector<std::string>& arguments) {
  // The script is written to script.py in dir, replacing any earlier one, and each argument is
  // shell-quoted so spaces survive.
  const std::string path = dir / "script.py";
  WriteFile(path, script);
  std::string command = "python3 " + ShellQuoted(path);
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  return RunTool(command);
}

void PatchU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  // Byte i takes bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01. at() throws when the
  // four bytes run past the end.
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

std::size_t FindSignature(const std::string& bytes, std::uint32_t signature, std::size_t from) {
  std::string pattern(4, '\0');
  PatchU32(pattern, 0, signature);
  return bytes.find(pattern, from);
}

void PrintTo(const TTreeEntry& entry, std::ostream* out) {
  *out << entry.Kind << " " << entry.Content.size() << " bytes, mtime " << entry.Mtime;
}

namespace {

// lstat keeps links from being followed. A link is recorded with its target and mtime 0. A folder
// is recorded with its mtime only when withFolderTimes is set, and is then scanned in turn.
// Anything else is recorded as a file with its content and mtime in seconds.
void Scan(const std::string& root, const std::string& relative, bool withFolderTimes, TTree& tree) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : ListDir(folder)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = root + "/" + rel;
    struct stat info {};
    ::lstat(path.c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      std::array<char, 4096> target{};
      // A failed readlink answers -1, which is clamped to an empty target.
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      tree[rel] = {
          'l', std::string(target.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
          0};
    } else if (S_ISDIR(info.st_mode)) {
      tree[rel] = {'d', "", withFolderTimes ? info.st_mtim.tv_sec : 0};
      Scan(root, rel, withFolderTimes, tree);
    } else {
      tree[rel] = {'f', ReadFile(path), info.st_mtim.tv_sec};
    }
  }
}

}  // namespace

TTree ScanTree(const std::string& root, bool withFolderTimes) {
  TTree tree;
  Scan(root, "", withFolderTimes, tree);
  return tree;
}

}  // namespace dllstest
