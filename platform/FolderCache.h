// Reaching many entries of the same folders by their paths: the folder of the last path stays
// open, so that the next path in that folder costs a lookup of its last part only instead of a
// walk of every part. Paths of any length work (see LongPath.h).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/FileOps.h"

namespace platform {

class TFolderCache {
 public:
  // lstat(2) (followLinks false) or stat(2) of the path; false with errno set.
  bool Stat(std::string_view path, struct stat& info, bool followLinks);
  // openat(2) of the path (O_CLOEXEC added); invalid with errno set when it fails.
  TFileHandle Open(std::string_view path, int flags);

 private:
  // The folder handle for the path's last part and that part; -1 (errno set) when the folder
  // cannot be opened. A path whose last part is not a plain name gives AT_FDCWD and the path.
  int FolderOf(std::string_view path, std::string& name);

  std::string folder_;
  TFileHandle handle_;
};

}  // namespace platform
