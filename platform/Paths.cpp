/*
 * Path text is taken apart at the last "/" found by FindLastChar and joined by JoinPath, without
 * asking the file system. Only FileExists, DirectoryExists and the current-folder and executable
 * queries call the system. ExpandFileName builds on JoinPath and GetCurrentDir, and ExecutableDir
 * builds on ExecutablePath and ExtractFilePath.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace platform {
namespace {

std::size_t LastDelimiter(std::string_view path) {
  return FindLastChar(path, kPathDelimiter);
}

// Uses stat, so links are followed. An empty path is refused before the call. Only the S_IFMT type
// bits are compared, so a link to a folder counts as a folder.
bool StatIs(std::string_view path, mode_t type) {
  struct stat st {};
  const std::string p(path);
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

std::string ExtractFileName(std::string_view path) {
  const std::size_t pos = LastDelimiter(path);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const std::size_t pos = LastDelimiter(path);
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const std::size_t pos = LastDelimiter(path);
  if (pos == std::string_view::npos) return {};
  // A delimiter at the start means the root: "/etc" gives "/" rather than an empty folder.
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

std::string ExtractFileExt(std::string_view path) {
  const std::size_t start = LastDelimiter(path);
  const std::size_t nameStart = start == std::string_view::npos ? 0 : start + 1;
  // The dot is looked for only in the file-name part, so "a.d/b" has no extension, while
  // "a/b.tar.gz" gives ".gz".
  const std::size_t dot = FindLastChar(path.substr(nameStart), '.');
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(nameStart + dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
  const std::string ext = ExtractFileExt(path);
  // The old extension is cut off by its length: "x/a.txt" with ".bak" gives "x/a.bak", and "x/a"
  // gives "x/a.bak".
  std::string result(path.substr(0, path.size() - ext.size()));
  result += extension;
  return result;
}

bool HasTrailingPathDelimiter(std::string_view path) {
  return EndsWithChar(path, kPathDelimiter);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  if (!HasTrailingPathDelimiter(path)) result += kPathDelimiter;
  return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  while (result.size() > 1 && HasTrailingPathDelimiter(result)) result.pop_back();
  return result;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string result = IncludeTrailingPathDelimiter(folder);
  result += name;
  return result;
}

std::string ExpandFileName(std::string_view path) {
  std::string full = !path.empty() && path[0] == kPathDelimiter ? std::string(path)
                                                                : JoinPath(GetCurrentDir(), path);
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // Runs one step past the last delimiter so the final part is taken. "/a/./b/../c/" yields the
  // parts "a" and "c", and a ".." above the root is dropped.
  while (pos <= full.size()) {
    std::size_t next = full.find(kPathDelimiter, pos);
    if (next == std::string::npos) next = full.size();
    const std::string part = full.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  // When every part cancels out, as in "/a/..", the result is the root.
  if (result.empty()) result.push_back(kPathDelimiter);
  // Keep a trailing delimiter the caller wrote: it says "this is a folder".
  if (HasTrailingPathDelimiter(path) && result != "/") result += kPathDelimiter;
  return result;
}

bool FileExists(std::string_view path) {
  return StatIs(path, S_IFREG);
}

bool DirectoryExists(std::string_view path) {
  return StatIs(path, S_IFDIR);
}

std::string GetCurrentDir() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is retried, at double the size; any other failure gives an
    // empty string.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

bool SetCurrentDir(std::string_view path) {
  const std::string p(path);
  return !p.empty() && ::chdir(p.c_str()) == 0;
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // readlink adds no terminating zero, so exactly n bytes are taken. A failure gives an empty
  // path, and so an empty ExecutableDir.
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string ExecutableDir() {
  return ExtractFilePath(ExecutablePath());
}

}  // namespace platform
