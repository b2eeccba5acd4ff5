#include "platform/LongPath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Splits off the longest start of path, ending at a delimiter, that one call accepts.
std::size_t StretchEnd(std::string_view path) {
  const std::size_t slash = path.rfind('/', PATH_MAX - 1);
  return slash == std::string_view::npos || slash == 0 ? std::string_view::npos : slash;
}

// Walks the leading stretches of a long path: on return, folder holds the folder reached (or
// AT_FDCWD) and path what remains, which one call accepts. False (errno set) on a failure.
bool WalkLongPrefix(std::string_view& path, TFileHandle& folder) {
  while (path.size() >= PATH_MAX) {
    const std::size_t end = StretchEnd(path);
    if (end == std::string_view::npos) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string stretch(path.substr(0, end));
    const int at = folder.Valid() ? folder.Get() : AT_FDCWD;
    TFileHandle next(::openat(at, stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.Valid()) return false;
    folder = std::move(next);
    path.remove_prefix(end + 1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  return true;
}

}  // namespace

TFileHandle OpenLongPath(std::string_view path, int flags, mode_t mode) {
  TFileHandle folder;
  if (!WalkLongPrefix(path, folder)) return TFileHandle();
  const std::string rest(path.empty() ? "." : path);
  return TFileHandle(
      ::openat(folder.Valid() ? folder.Get() : AT_FDCWD, rest.c_str(), flags | O_CLOEXEC, mode));
}

bool OpenParentFolder(std::string_view path, TParentFolder& parent) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    parent.Folder = TFileHandle(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    parent.Name = std::string(path);
  } else {
    parent.Folder = OpenLongPath(slash == 0 ? "/" : path.substr(0, slash), O_PATH | O_DIRECTORY);
    parent.Name = std::string(path.substr(slash + 1));
  }
  return parent.Folder.Valid();
}

bool StatLongPath(std::string_view path, struct stat& info, bool followLinks) {
  if (path.size() < PATH_MAX) {
    const std::string p(path);
    return (followLinks ? ::stat(p.c_str(), &info) : ::lstat(p.c_str(), &info)) == 0;
  }
  TParentFolder parent;
  if (!OpenParentFolder(path, parent)) return false;
  return ::fstatat(parent.Folder.Get(), parent.Name.c_str(), &info,
                   followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace platform
