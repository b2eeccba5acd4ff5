/*
 * SetAside renames the file to a unique hidden name, Discard deletes that file, and Restore
 * renames it back. A non-empty asideName_ marks the active state, and each SetAside first restores
 * any earlier file.
 */
#include "platform/SetAsideFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Paths.h"

namespace platform {

int TSetAsideFile::SetAside(const std::string& path) {
  Restore();
  struct stat st {};
  // lstat makes a symbolic link itself move, not its target. A missing name or a folder returns 0
  // with nothing active.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  // A hidden name beside the file; mkstemp makes it unique and rename replaces the placeholder.
  std::string pattern = ExtractFilePath(path) + "." + ExtractFileName(path) + ".old-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkstemp fills in the X's and creates an empty placeholder that the rename then replaces.
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return errno;
  ::close(fd);
  std::string asideName(buffer.data());
  if (std::rename(path.c_str(), asideName.c_str()) != 0) {
    // errno is saved before unlink can change it, and the placeholder is removed so a failed
    // attempt leaves no file behind.
    const int error = errno;
    ::unlink(asideName.c_str());
    return error;
  }
  path_ = path;
  asideName_ = std::move(asideName);
  return 0;
}

bool TSetAsideFile::Discard() {
  if (!Active()) return true;
  const bool removed = ::unlink(asideName_.c_str()) == 0;
  asideName_.clear();
  return removed;
}

bool TSetAsideFile::Restore() {
  if (!Active()) return true;
  const bool restored = std::rename(asideName_.c_str(), path_.c_str()) == 0;
  asideName_.clear();
  return restored;
}

}  // namespace platform
