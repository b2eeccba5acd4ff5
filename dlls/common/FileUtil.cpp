#include "dlls/common/FileUtil.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dlls/common/Result.h"
#include "platform/CodePage.h"

namespace dlls {

std::int32_t WriteErrorResult(int error) {
  return (error == ENOSPC || error == EDQUOT) ? kErrorDiskSpace : kErrorCannotWrite;
}

namespace {

// Calls write(bytes, count), which writes some of them, until all are written; 0 or the errno.
template <class TWrite>
int WriteFully(const void* data, std::size_t size, TWrite write) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

int WriteAll(int fd, const void* data, std::size_t size) {
  return WriteFully(
      data, size, [fd](const std::uint8_t* bytes, std::size_t n) { return ::write(fd, bytes, n); });
}

int PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return WriteFully(data, size, [fd, &offset](const std::uint8_t* bytes, std::size_t n) {
    const ssize_t written = ::pwrite(fd, bytes, n, static_cast<off_t>(offset));
    if (written > 0) offset += static_cast<std::uint64_t>(written);
    return written;
  });
}

std::int64_t ReadFull(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, bytes + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(total);
}

bool PReadAll(int fd, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

mode_t NewFileMode(mode_t requested) {
  // umask can only be read by setting it; the libraries run on the caller's one thread for this.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return requested & ~mask;
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = platform::FindLastChar(path, '/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

TTempFile::TTempFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
  const std::size_t slash = platform::FindLastChar(finalPath_, '/');
  const std::string name = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "" : finalPath_.substr(0, slash + 1);
  // Long names would make the temporary name exceed NAME_MAX; a short fixed stem always fits.
  const std::string stem = name.size() > 200 ? std::string("mupak") : name;
  std::string pattern = folder + "." + stem + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  fd_ = TFd(fd);
  path_.assign(buffer.data());
}

TTempFile::~TTempFile() {
  if (!path_.empty() && !committed_) ::unlink(path_.c_str());
}

int TTempFile::Finish(mode_t mode, bool replace) {
  if (::fchmod(fd_.Get(), mode) != 0) return errno;
  if (const int error = fd_.Close(); error != 0) return error;
  if (replace) {
    if (::rename(path_.c_str(), finalPath_.c_str()) != 0) return errno;
  } else {
    // link() refuses to replace, so an existing file is never overwritten by accident.
    if (::link(path_.c_str(), finalPath_.c_str()) != 0) return errno;
    ::unlink(path_.c_str());
  }
  committed_ = true;
  return 0;
}

int TTempFile::Commit(mode_t mode) {
  return Finish(mode, true);
}

int TTempFile::CommitNoReplace(mode_t mode) {
  return Finish(mode, false);
}

}  // namespace dlls
