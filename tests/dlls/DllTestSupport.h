// Shared helpers of the library tests: loading the real libraries, temporary folders, running
// peer tools, and snapshots of folder trees.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archiver/backends/ArchiverDllApi.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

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
// Runs a library's command entry (prefix alone) with a 64 KiB output buffer.
TCommandResult RunLibraryCommand(const TLibrary& library, const char* entry,
                                 const std::string& commandLine, HWND window = nullptr);
TCommandResult RunZip(const std::string& commandLine, HWND window = nullptr);
TCommandResult RunUnZip(const std::string& commandLine, HWND window = nullptr);

// The command-line spelling of a name: quoted, a leading "-" as "[-]" and "[" as "[[]".
std::string EscapedName(const std::string& name);
std::string Quoted(const std::string& text);
// " -S -D -<level> ... "archive" "base/" "names"...", as the ZIP back-end writes a folder pack.
std::string PackCommandLine(const std::string& switches, const std::string& archive,
                            const std::string& base, const std::vector<std::string>& names);

// A fresh folder under the system's temporary folder, removed with its contents.
using TTempDir = mupak::testing::TScratchFolder;
using mupak::testing::Exists;
using mupak::testing::MakeDeepFile;
using mupak::testing::MakeFolder;
using mupak::testing::ReadFile;
using mupak::testing::RemoveTree;
using mupak::testing::ShellQuoted;
using mupak::testing::TToolResult;
using mupak::testing::WriteFile;
// Runs body in a child process, as an unprivileged user when the tests run as root (root reads
// every file, so a file made unreadable is unreadable only to someone else); the child's exit
// status: 0 when body answered true. The folders body works in must be open to that user.
int RunUnprivileged(const std::function<bool()>& body);

// A folder and the files body needs, opened to the unprivileged user of RunUnprivileged.
void OpenToEveryone(const std::vector<std::string>& paths);

// Names in a folder (not recursive), sorted.
std::vector<std::string> ListDir(const std::string& path);

// Runs a shell command, returning its exit status and its output (stdout and stderr); the peers
// run under a UTF-8 locale whatever the tests run in.
TToolResult RunTool(const std::string& command);
// Runs a python3 script (written into dir) with the arguments, each passed as one word.
TToolResult RunPython(const TTempDir& dir, const std::string& script,
                      const std::vector<std::string>& arguments);

// Archive bytes: little-endian fields patched in place, and the offset of the first record
// with a signature ("PK\1\2" for the central directory), npos when there is none.
void PatchU32(std::string& bytes, std::size_t offset, std::uint32_t value);
std::size_t FindSignature(const std::string& bytes, std::uint32_t signature, std::size_t from = 0);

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
