#include "dlls/common/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dlls/common/Result.h"
#include "platform/CodePage.h"
#include "platform/LongPath.h"

namespace dlls {

std::int32_t WriteErrorResult(int error) {
  return (error == ENOSPC || error == EDQUOT) ? kErrorDiskSpace : kErrorCannotWrite;
}

TResult SystemFailure(std::int32_t code, std::string_view what, int error) {
  std::string message(what);
  message += ": ";
  message += std::strerror(error);
  return {code, std::move(message)};
}

TResult WriteFailure(std::string_view what, int error) {
  return SystemFailure(WriteErrorResult(error), what, error);
}

namespace {

// The "Umask:" line of /proc/self/status (Linux 4.7 on); false where there is none.
bool ReadUmask(mode_t& mask) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    char* end = nullptr;
    const unsigned long value = std::strtoul(line.c_str() + 6, &end, 8);
    if (end == line.c_str() + 6 || value > 0777) return false;
    mask = static_cast<mode_t>(value);
    return true;
  }
  return false;
}

// Elsewhere, what the kernel leaves of 0777 on a file created without a name (nothing to clean
// up) in the temporary folder.
bool ProbeUmask(mode_t& mask) {
  const char* tmp = std::getenv("TMPDIR");
  for (const char* folder : {tmp, "/tmp"}) {
    if (folder == nullptr || *folder == '\0') continue;
    const TFd probe(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0777));
    struct stat info {};
    if (probe.Valid() && ::fstat(probe.Get(), &info) == 0) {
      mask = ~info.st_mode & 0777;
      return true;
    }
  }
  return false;
}

}  // namespace

mode_t NewFileMode(mode_t requested) {
  // Read without setting it: umask(2) would change it for a moment under the host program's
  // other threads, whose files would then get the wrong mode.
  mode_t mask = 022;  // the usual one, where nothing tells
  if (!ReadUmask(mask)) ProbeUmask(mask);
  return requested & ~mask;
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = platform::FindLastChar(path, '/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

namespace {

constexpr std::string_view kTempPrefix = ".mupak-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandom = 6;

bool IsTempName(std::string_view name) {
  return name.size() == kTempPrefix.size() + kTempRandom + kTempSuffix.size() &&
         name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix);
}

std::string RandomTempName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name(kTempPrefix);
  for (std::size_t i = 0; i < kTempRandom; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
  return name + std::string(kTempSuffix);
}

// Whether the name in the folder still is the file open as fd.
bool StillNamed(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

TTempFile::TTempFile(std::string finalPath, TKind kind) : finalPath_(std::move(finalPath)) {
  platform::TParentFolder parent;
  if (!platform::OpenParentFolder(finalPath_, parent)) {
    error_ = errno;
    return;
  }
  folder_ = std::move(parent.Folder);
  finalName_ = std::move(parent.Name);
  if (kind == TKind::Unnamed) {
    fd_ = TFd(::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_.Valid()) {
      ::flock(fd_.Get(), LOCK_EX | LOCK_NB);  // kept when it gets a name at the end
      return;
    }
    // File systems without unnamed files answer one of these; anything else is a real failure.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return;
    }
  }
  if (!CreateNamed()) error_ = errno;
}

bool TTempFile::CreateNamed() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomTempName();
    TFd fd(::openat(folder_.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A cleaner may have taken the file for a dead one between its creation and the lock:
    // then the name is gone and another is tried.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || !StillNamed(folder_.Get(), name, fd.Get())) {
      continue;
    }
    fd_ = std::move(fd);
    name_ = name;
    return true;
  }
  errno = EEXIST;
  return false;
}

TTempFile::~TTempFile() {
  if (!name_.empty() && !committed_) ::unlinkat(folder_.Get(), name_.c_str(), 0);
}

std::string TTempFile::Path() const {
  if (name_.empty()) return {};
  const std::string folder = FolderOf(finalPath_);
  return folder == "/" ? "/" + name_ : folder + "/" + name_;
}

// Gives an unnamed file a temporary name of ours, locked like a named one.
int TTempFile::NameIt() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomTempName();
    if (::linkat(AT_FDCWD, self.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(fd_.Get(), "", folder_.Get(), name.c_str(), AT_EMPTY_PATH) == 0) {
      name_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int TTempFile::Finish(mode_t mode, bool replace) {
  if (::fchmod(fd_.Get(), mode) != 0) return errno;
  if (name_.empty() && !replace) {
    // An unnamed file can take the final name directly; linkat never replaces.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    if (::linkat(AT_FDCWD, self.c_str(), folder_.Get(), finalName_.c_str(), AT_SYMLINK_FOLLOW) !=
            0 &&
        ::linkat(fd_.Get(), "", folder_.Get(), finalName_.c_str(), AT_EMPTY_PATH) != 0) {
      return errno;
    }
    committed_ = true;
    return fd_.Close();
  }
  if (name_.empty()) {
    if (const int error = NameIt(); error != 0) return error;
  }
  lock_ = TFd(::dup(fd_.Get()));
  if (const int error = fd_.Close(); error != 0) return error;
  if (replace) {
    if (::renameat(folder_.Get(), name_.c_str(), folder_.Get(), finalName_.c_str()) != 0)
      return errno;
  } else {
    // link() refuses to replace, so an existing file is never overwritten by accident.
    if (::linkat(folder_.Get(), name_.c_str(), folder_.Get(), finalName_.c_str(), 0) != 0) {
      return errno;
    }
    ::unlinkat(folder_.Get(), name_.c_str(), 0);
  }
  committed_ = true;
  lock_.Close();
  return 0;
}

int TTempFile::Commit(mode_t mode) {
  return Finish(mode, true);
}

int TTempFile::CommitNoReplace(mode_t mode) {
  return Finish(mode, false);
}

void TTempFile::RemoveStale(const std::string& folder) {
  TFd folderFd = platform::OpenLongPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  if (!folderFd.Valid()) return;
  const int scan = ::dup(folderFd.Get());
  DIR* dir = scan < 0 ? nullptr : ::fdopendir(scan);
  if (dir == nullptr) {
    if (scan >= 0) ::close(scan);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTempName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const TFd fd(::openat(folderFd.Get(), name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Locked: a pack is writing it. Unlocked and still under that name: its pack is gone.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (StillNamed(folderFd.Get(), name, fd.Get())) ::unlinkat(folderFd.Get(), name.c_str(), 0);
  }
}

bool MakeFolders(const std::string& folder) {
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    const std::string path = folder.substr(0, slash);
    if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat info {};
  return folder.empty() || (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

}  // namespace dlls
