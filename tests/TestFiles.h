// Files and shell commands for tests that work on real files and check them with real tools.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace mupak::testing {

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void MakeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
}

// Makes depth nested folders named by partLength copies of a letter below root (by handles, so
// the result may be longer than one path can be) with a file of that content at the bottom;
// returns the file's full path.
inline std::string MakeDeepFile(const std::string& root, int depth, std::size_t partLength,
                                const std::string& fileName, const std::string& content) {
  std::string path = root;
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth && folder >= 0; ++level) {
    const std::string part(partLength, static_cast<char>('a' + level % 26));
    ::mkdirat(folder, part.c_str(), 0755);
    const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    path += "/" + part;
  }
  if (folder < 0) throw std::runtime_error("cannot make the deep folders below " + root);
  const int file = ::openat(folder, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written = file >= 0 && ::write(file, content.data(), content.size()) ==
                                        static_cast<ssize_t>(content.size());
  if (file >= 0) ::close(file);
  ::close(folder);
  if (!written) throw std::runtime_error("cannot write the deep file below " + root);
  return path + "/" + fileName;
}

// Whether anything (a dangling link too) stands at path.
inline bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// text as one word for the shell.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char ch : text) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  return quoted + "'";
}

struct TToolResult {
  int Status;  // -1 when the command did not exit by itself
  std::string Output;
};

// Runs a shell command and takes its standard output.
inline TToolResult RunShell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  std::array<char, 4096> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace mupak::testing
