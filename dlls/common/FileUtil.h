// File handles and temporary files with RAII, and whole reads and writes that report errno.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"

namespace dlls {

// An open file descriptor, closed with its holder.
using TFd = platform::TFileHandle;

// Writes all bytes; 0 or the errno of the failure.
int WriteAll(int fd, const void* data, std::size_t size);
int PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Reads until the buffer is full or the end of the file; the count read, or -1 with errno set.
std::int64_t ReadFull(int fd, void* data, std::size_t size);
// Reads exactly size bytes at an offset into out; false on a failure or a short file.
bool PReadAll(int fd, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out);

// A temporary file next to its final name. It is removed on destruction unless Commit moved it
// into place, so a failed write never leaves a partial file behind.
class TTempFile {
 public:
  // Creates ".<name>.XXXXXX" in the folder of finalPath; check Valid() and Error().
  explicit TTempFile(std::string finalPath);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Error() const { return error_; }
  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  // Closes the file, gives it the permissions new files get, and renames it over the final name.
  // 0 or the errno of the failure (the temporary file is removed then).
  int Commit(mode_t mode);
  // Like Commit, but keeps an existing file at the final name (returns EEXIST).
  int CommitNoReplace(mode_t mode);

 private:
  int Finish(mode_t mode, bool replace);

  std::string finalPath_;
  std::string path_;
  TFd fd_;
  int error_ = 0;
  bool committed_ = false;
};

// The mode new files get under the current umask.
mode_t NewFileMode(mode_t requested = 0666);

// The folder part of a path ("." when it has none).
std::string FolderOf(std::string_view path);

}  // namespace dlls
