// File handles and temporary files with RAII, and the whole reads and writes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIO.h"
#include "platform/FileOps.h"

namespace dlls {

// An open file descriptor, closed with its holder.
using TFd = platform::TFileHandle;

// The whole reads and writes, which answer 0 or the errno of the failure.
using platform::PReadAll;
using platform::PWriteAll;
using platform::ReadAll;
using platform::WriteAll;

// A temporary file next to its final name, which leaves nothing behind whatever ends the
// process. Preferably an unnamed file (O_TMPFILE) that gets a name only when complete; where
// the file system has none, a hidden ".mupak-XXXXXX.tmp" holding an flock while in use, which
// RemoveStale of a later run deletes once nobody holds it. Short fixed names fit beside any
// final name. Removed on destruction unless Commit moved it into place.
class TTempFile {
 public:
  enum class TKind { Unnamed, Named };  // Unnamed falls back to Named where it cannot be had
  explicit TTempFile(std::string finalPath, TKind kind = TKind::Unnamed);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Error() const { return error_; }
  int Fd() const { return fd_.Get(); }
  // The full path of a named temporary file; empty while it has no name.
  std::string Path() const;
  // Closes the file, gives it the permissions new files get, and renames it over the final name.
  // 0 or the errno of the failure (the temporary file is removed then).
  [[nodiscard]] int Commit(mode_t mode);
  // Like Commit, but keeps an existing file at the final name (returns EEXIST).
  [[nodiscard]] int CommitNoReplace(mode_t mode);

  // Deletes the temporary files of ours in the folder that hold no lock: left by a killed run.
  static void RemoveStale(const std::string& folder);

 private:
  bool CreateNamed();
  int Finish(mode_t mode, bool replace);
  int NameIt();

  std::string finalPath_;
  TFd folder_;             // the folder of the final name
  std::string finalName_;  // the final name within it
  std::string name_;       // the temporary name within it; empty while unnamed
  TFd fd_;
  TFd lock_;  // shares fd_'s lock, so that it outlives closing fd_ until the rename is done
  int error_ = 0;
  bool committed_ = false;
};

// The mode new files get under the current umask, which is read without being changed.
mode_t NewFileMode(mode_t requested = 0666);

// The folder part of a path ("." when it has none).
std::string FolderOf(std::string_view path);

// Creates a folder and its parents (a destination to extract to); false when it cannot be had.
// An empty path is the current folder.
bool MakeFolders(const std::string& folder);

}  // namespace dlls
