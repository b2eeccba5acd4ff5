// Paths of any length. One system call refuses a path of PATH_MAX (4096) bytes or more, yet a
// folder tree may be deeper than that; these open such a path one stretch at a time, each
// stretch relative to the folder reached before it, so that depth never makes a file vanish.
// Shorter paths take the ordinary single call.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/FileOps.h"

namespace platform {

// open(2) of a path of any length (absolute, or relative to the current folder); invalid with
// errno set when it fails. Intermediate links are followed as the kernel would follow them;
// O_NOFOLLOW and the like apply to the last part only, as with open(2).
TFileHandle OpenLongPath(std::string_view path, int flags, mode_t mode = 0);

// The folder that holds the path's last part, opened with O_PATH, and that part's name, so that
// *at() calls can reach the entry whatever the path's length. A path without a delimiter gives
// the current folder. False (errno set) when the folder cannot be opened.
struct TParentFolder {
  TFileHandle Folder;
  std::string Name;
};
bool OpenParentFolder(std::string_view path, TParentFolder& parent);

// lstat(2) (followLinks false) or stat(2) of a path of any length; false with errno set.
bool StatLongPath(std::string_view path, struct stat& info, bool followLinks);

}  // namespace platform
