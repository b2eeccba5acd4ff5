// Shared helpers of the library tests: loading the real libraries, temporary folders, running
// peer tools, and snapshots of folder trees.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archiver/backends/ArchiverDllApi.h"

namespace dllstest {

using namespace archiver::dllapi;  // NOLINT

// One library loaded with dlopen from the build folder, unloaded on destruction.
class TLibrary {
 public:
  explicit TLibrary(const std::string& fileName);
  ~TLibrary();
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;
  void* Symbol(const char* name) const;
  template <class TEntry>
  TEntry Entry(const char* name) const {
    return reinterpret_cast<TEntry>(Symbol(name));
  }

 private:
  void* handle_;
};

const TLibrary& ZipLibrary();
const TLibrary& UnZipLibrary();

struct TCommandResult {
  std::int32_t Result;
  std::string Output;
};
TCommandResult RunZip(const std::string& commandLine, HWND window = nullptr);
TCommandResult RunUnZip(const std::string& commandLine, HWND window = nullptr);

// The command-line spelling of a name: quoted, a leading "-" as "[-]" and "[" as "[[]".
std::string EscapedName(const std::string& name);
std::string Quoted(const std::string& text);
// " -S -D -<level> ... "archive" "base/" "names"...", as the ZIP back-end writes a folder pack.
std::string PackCommandLine(const std::string& switches, const std::string& archive,
                            const std::string& base, const std::vector<std::string>& names);

// A fresh folder under /tmp, removed with its contents on destruction.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);
// Names in a folder (not recursive), sorted.
std::vector<std::string> ListDir(const std::string& path);

// Runs a shell command, returning its exit status and its output (stdout and stderr).
struct TToolResult {
  int Status;
  std::string Output;
};
TToolResult RunTool(const std::string& command);
std::string ShellQuoted(const std::string& text);

// What a tree holds: per relative path its kind, its content (or link target) and mtime.
struct TTreeEntry {
  char Kind;  // 'f' file, 'd' folder, 'l' link
  std::string Content;
  std::int64_t Mtime;
  bool operator==(const TTreeEntry&) const = default;
};
void PrintTo(const TTreeEntry& entry, std::ostream* out);
using TTree = std::map<std::string, TTreeEntry>;
TTree ScanTree(const std::string& root, bool withFolderTimes = false);

}  // namespace dllstest
