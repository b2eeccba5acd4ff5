// A temporary folder for tests that need real files, removed with the object. Tests that need
// user extended attributes (named streams) ask for a folder on a file system that supports
// them: the system's temporary folder when it does, else the build folder; when neither does,
// UserAttributesSupported() is false and such tests skip.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mupak::testing {

// Removes everything below the folder open as dirFd, walking by handles so that trees deeper
// than one path can name are removed too; folders made unreadable by a test are opened up.
inline void RemoveTreeAt(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) continue;
    ::fchmodat(::dirfd(dir), name.c_str(), 0755, 0);
    const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (child >= 0) RemoveTreeAt(child);
    ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

// Removes a file or a whole tree of any depth.
inline void RemoveTree(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return;
  ::chmod(path.c_str(), 0755);
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (dir >= 0) RemoveTreeAt(dir);
  ::rmdir(path.c_str());
}

class TScratchFolder {
 public:
  enum class TNeed { PlainFiles, UserAttributes };

  explicit TScratchFolder(TNeed need = TNeed::PlainFiles) {
    for (const std::string& base : Candidates()) {
      std::string pattern = base + "/mupak-test-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) continue;
      path_ = pattern;
      if (need == TNeed::PlainFiles || ProbeUserAttributes()) {
        supported_ = true;
        return;
      }
      std::filesystem::remove_all(path_);
    }
    if (need == TNeed::PlainFiles) throw std::runtime_error("no temporary folder can be made");
    path_.clear();
  }
  ~TScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  bool UserAttributesSupported() const { return supported_; }
  const std::string& Path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }
  std::string operator/(const std::string& relative) const { return Path(relative); }

  // Writes a file (and the folders it needs) and returns its full path.
  std::string WriteFile(const std::string& relative, const std::string& content = "x") const {
    const std::string full = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  std::string MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
    return Path(relative);
  }
  void SetAttribute(const std::string& relative, const std::string& name,
                    const std::string& value) const {
    if (::setxattr(Path(relative).c_str(), ("user." + name).c_str(), value.data(), value.size(),
                   0) != 0) {
      throw std::runtime_error("setxattr failed on " + Path(relative));
    }
  }
  // Sets the last-write time to a local wall-clock time.
  void SetWriteTime(const std::string& relative, int year, int month, int day, int hour = 12,
                    int minute = 0, int second = 0) const {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    timespec times[2] = {{t, 0}, {t, 0}};
    if (::utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      throw std::runtime_error("utimensat failed on " + Path(relative));
    }
  }

 private:
  static std::vector<std::string> Candidates() {
    const char* tmp = std::getenv("TMPDIR");
    return {tmp && *tmp ? tmp : "/tmp", std::string(MUPAK_BUILD_DIR)};
  }
  bool ProbeUserAttributes() const {
    const std::string probe = WriteFile("probe");
    const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return ok;
  }

  std::string path_;
  bool supported_ = false;
};

}  // namespace mupak::testing
