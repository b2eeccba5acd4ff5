/*
 * Reports and changes file facts on POSIX in the shape of the classic attribute bits and file
 * times, and wraps a descriptor in TFileHandle, which the opening and creating functions return.
 * GetFileInfo starts from lstat and follows a link only when it names something other than a
 * folder, and BirthTime is asked with the same choice. Reading refuses anything that is not a
 * regular file or folder, checking both the path and the opened descriptor. Failures answer false
 * or an invalid handle, with errno set for the caller.
 */
#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FileIO.h"
#include "platform/LongPath.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// FIFOs, sockets and devices hold no data to pack; errno is set for them.
bool HoldsData(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
  errno = ENODATA;
  return false;
}

TFileTime BirthTime(const std::string& path, const struct stat& st, bool followLinks) {
  // statx reports the birth time only where the file system keeps one; otherwise the mask lacks
  // STATX_BTIME and the write time stands in.
  struct statx sx {};
  const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME)) {
    return UnixTimeToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  }
  return TimespecToFileTime(st.st_mtim);
}

// The handle's answer for 0 or an errno: false with errno set on a failure.
bool SucceededElseErrno(int error) {
  if (error != 0) errno = error;
  return error == 0;
}

}  // namespace

std::uint32_t AttributesOf(std::string_view name, bool isDirectory, bool ownerCanWrite) {
  std::uint32_t attributes = 0;
  if (isDirectory) attributes |= faDirectory;
  if (!ownerCanWrite) attributes |= faReadOnly;
  // A leading dot hides the entry: ".profile" is hidden, "." and ".." are not.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= faHidden;
  return attributes;
}

bool GetFileInfo(std::string_view path, TFileInfo& info) {
  const std::string p(path);
  if (p.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  // lstat comes first, so that a link is seen as a link before the choice to follow it.
  if (::lstat(p.c_str(), &st) != 0) return false;
  bool followed = false;
  if (S_ISLNK(st.st_mode)) {
    // A link to a file stands for the file; a link to a folder or to nothing stays a link.
    struct stat target {};
    // A link whose target is missing makes stat fail and keeps the link's own data.
    if (::stat(p.c_str(), &target) == 0 && !S_ISDIR(target.st_mode)) {
      st = target;
      followed = true;
    }
  }
  // Stripping a trailing delimiter first makes "dir/" give the name "dir" for the hidden check.
  const std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(p));
  info.Attributes = AttributesOf(name, S_ISDIR(st.st_mode), (st.st_mode & S_IWUSR) != 0);
  info.Size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.LastWriteTime = TimespecToFileTime(st.st_mtim);
  info.LastAccessTime = TimespecToFileTime(st.st_atim);
  info.CreationTime = BirthTime(p, st, followed);
  info.SpecialFile =
      S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  return true;
}

std::uint32_t GetFileAttributes(std::string_view path) {
  TFileInfo info;
  return GetFileInfo(path, info) ? info.Attributes : kInvalidFileAttributes;
}

bool SetFileAttributes(std::string_view path, std::uint32_t attributes) {
  const std::string p(path);
  struct stat st {};
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return false;
  // Only the permission bits are kept for chmod, and of them only the owner's write bit changes.
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return ::chmod(p.c_str(), mode) == 0;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    // The self-check keeps a move into itself from closing its own descriptor.
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int TFileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int TFileHandle::Close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // The descriptor is forgotten even when close fails, so it is never closed twice.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

bool TFileHandle::Read(void* buffer, std::size_t count, std::size_t& got) const {
  return SucceededElseErrno(ReadAll(fd_, buffer, count, got));
}

bool TFileHandle::Write(const void* buffer, std::size_t count) const {
  return SucceededElseErrno(WriteAll(fd_, buffer, count));
}

TFileHandle OpenFileForRead(std::string_view path) {
  if (path.empty()) {
    errno = ENOENT;
    return {};
  }
  struct stat st {};
  if (!StatLongPath(path, st, true) || !HoldsData(st)) return {};
  // Should a FIFO take the file's place meanwhile, O_NONBLOCK keeps the open from waiting.
  TFileHandle file = OpenLongPath(path, O_RDONLY | O_NONBLOCK);
  if (!file.Valid()) return file;
  if (::fstat(file.Get(), &st) != 0 || !HoldsData(st)) {
    // close may change errno, so the error from fstat or HoldsData is saved and restored.
    const int error = errno;
    file.Close();
    errno = error;
    return {};
  }
  return file;
}

TFileHandle CreateNewFile(std::string_view path, std::uint32_t attributes) {
  if (path.empty()) {
    errno = ENOENT;
    return {};
  }
  // O_EXCL fails on any existing name and O_NOFOLLOW refuses a link there; a 0444 mode limits
  // later opens, not this descriptor.
  const mode_t mode = (attributes & faReadOnly) ? 0444 : 0666;
  return OpenLongPath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

bool SetFileTimes(const TFileHandle& file, TFileTime /*creationTime*/, TFileTime lastAccessTime,
                  TFileTime lastWriteTime) {
  timespec times[2];
  // UTIME_OMIT leaves that time as it is.
  times[0] = lastAccessTime ? FileTimeToTimespec(lastAccessTime) : timespec{0, UTIME_OMIT};
  times[1] = lastWriteTime ? FileTimeToTimespec(lastWriteTime) : timespec{0, UTIME_OMIT};
  return ::futimens(file.Get(), times) == 0;
}

bool DeleteFile(std::string_view path) {
  TParentFolder parent;
  if (path.empty() || !OpenParentFolder(path, parent)) return false;
  struct stat st {};
  // The entry is examined through its parent's descriptor without following links, so a link is
  // removed itself and never what it names.
  if (::fstatat(parent.Folder.Get(), parent.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return ::unlinkat(parent.Folder.Get(), parent.Name.c_str(), 0) == 0;
}

}  // namespace platform
