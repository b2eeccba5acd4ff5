/*
 * Keeps the folder of the last path open, so that stat and open calls on paths in that folder
 * become fstatat and openat of the last name alone. FolderOf decides for each path whether the
 * cache applies; paths it does not split go whole to the long-path helpers.
 */
#include "platform/FolderCache.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/LongPath.h"

namespace platform {

int TFolderCache::FolderOf(std::string_view path, std::string& name) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (slash == std::string_view::npos || slash == 0 || last.empty() || last == "." ||
      last == "..") {
    // The current folder, the root or a folder written with its delimiter: one ordinary call.
    name.clear();
    return AT_FDCWD;
  }
  const std::string_view folder = path.substr(0, slash);
  // The cache is keyed on the folder text, so "a/b" and "a//b" each open the folder. It is emptied
  // before opening, so a failure leaves nothing stale and the next call tries again.
  if (!handle_.Valid() || folder != folder_) {
    handle_ = TFileHandle();
    folder_.clear();
    TParentFolder parent;
    if (!OpenParentFolder(path, parent)) return -1;
    handle_ = std::move(parent.Folder);
    folder_.assign(folder);
  }
  name.assign(last);
  return handle_.Get();
}

bool TFolderCache::Stat(std::string_view path, struct stat& info, bool followLinks) {
  std::string name;
  const int folder = FolderOf(path, name);
  if (folder == -1) return false;
  if (folder == AT_FDCWD) return StatLongPath(path, info, followLinks);
  return ::fstatat(folder, name.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

TFileHandle TFolderCache::Open(std::string_view path, int flags) {
  std::string name;
  const int folder = FolderOf(path, name);
  if (folder == -1) return TFileHandle();
  if (folder == AT_FDCWD) return OpenLongPath(path, flags);
  return TFileHandle(::openat(folder, name.c_str(), flags | O_CLOEXEC));
}

}  // namespace platform
