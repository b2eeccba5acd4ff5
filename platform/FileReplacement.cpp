#include "platform/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/FolderWalk.h"
#include "platform/LongPath.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr std::string_view kWorkPrefix = ".mupak-";
constexpr std::string_view kLegacyAside = ".old-";
constexpr std::size_t kRandomLength = 6;
// The new file's name inside the work folder; the library's own temporary name beside it stays
// short too.
constexpr const char* kNewName = "new";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomLength &&
         text.find_first_not_of(kAlphabet) == std::string_view::npos;
}

std::string RandomPart() {
  unsigned char bytes[kRandomLength] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's random numbers the process id and a counter still make names apart.
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 7919u + counter++;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string part;
  for (const unsigned char byte : bytes) part += kAlphabet[byte % kAlphabet.size()];
  return part;
}

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in the open folder, without "." and "..".
std::vector<std::string> FolderNames(int folder) {
  std::vector<std::string> names;
  const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return names;
  std::unique_ptr<DIR, TDirCloser> dir(::fdopendir(own));
  if (!dir) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Empties a work folder (it only ever holds files) and removes it from its parent.
void EmptyAndRemoveWorkFolder(int parent, const std::string& name, int work) {
  for (const std::string& entry : FolderNames(work)) ::unlinkat(work, entry.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Opens and locks the work folder of that name when no one holds it and it is still the one
// under the name; invalid otherwise.
TFileHandle LockWorkFolder(int parent, const std::string& name) {
  TFileHandle work(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!work.Valid()) return {};
  if (::flock(work.Get(), LOCK_EX | LOCK_NB) != 0) return {};
  struct stat held {
  }, named{};
  if (::fstat(work.Get(), &held) != 0 ||
      ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, named)) {
    return {};
  }
  return work;
}

void RecoverIn(int folder) {
  for (const std::string& entry : FolderNames(folder)) {
    if (IsReplacementWorkName(entry)) {
      // A work folder no one holds belongs to a run that was killed.
      if (TFileHandle work = LockWorkFolder(folder, entry); work.Valid()) {
        EmptyAndRemoveWorkFolder(folder, entry, work.Get());
      }
      continue;
    }
    const std::size_t tail = kLegacyAside.size() + kRandomLength;
    if (entry.size() <= tail + 1 || entry[0] != '.') continue;
    const std::string name = entry.substr(1, entry.size() - tail - 1);
    if (!IsLegacyAsideName(entry, name)) continue;
    struct stat st {};
    if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
      continue;
    }
    // Put back only where the name stands empty; never over anything.
    ::renameat2(folder, entry.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
  }
}

}  // namespace

bool IsReplacementWorkName(std::string_view entry) {
  return entry.starts_with(kWorkPrefix) && IsRandomPart(entry.substr(kWorkPrefix.size()));
}

bool IsLegacyAsideName(std::string_view entry, std::string_view name) {
  const std::size_t tail = kLegacyAside.size() + kRandomLength;
  if (name.empty() || entry.size() != 1 + name.size() + tail || entry[0] != '.') return false;
  return entry.substr(1, name.size()) == name &&
         entry.substr(1 + name.size(), kLegacyAside.size()) == kLegacyAside &&
         IsRandomPart(entry.substr(entry.size() - kRandomLength));
}

void RecoverReplacements(const std::string& folder) {
  const TFileHandle handle = OpenFolder(folder);
  if (handle.Valid()) RecoverIn(handle.Get());
}

TFileReplacement::~TFileReplacement() {
  RemoveWorkFolder();
}

void TFileReplacement::RemoveWorkFolder() {
  if (!work_.Valid()) return;
  EmptyAndRemoveWorkFolder(parent_.Get(), workName_, work_.Get());
  work_.Close();
}

int TFileReplacement::Begin(const std::string& path) {
  RemoveWorkFolder();
  writePath_ = path;
  TParentFolder parent;
  // Without its folder there is nothing to replace; the writer reports the folder missing.
  if (!OpenParentFolder(path, parent)) return 0;
  // The aside files of a killed run come back before the name is looked at.
  if (const TFileHandle folder(
          ::openat(parent.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folder.Valid()) {
    RecoverIn(folder.Get());
  }
  struct stat st {};
  if (::fstatat(parent.Folder.Get(), parent.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  if (S_ISDIR(st.st_mode)) return 0;  // not a file to replace; the writer reports it
  parent_ = std::move(parent.Folder);
  name_ = std::move(parent.Name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string workName = std::string(kWorkPrefix) + RandomPart();
    if (::mkdirat(parent_.Get(), workName.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Another run's clean-up may take a work folder before it is locked: then take another.
    TFileHandle work = LockWorkFolder(parent_.Get(), workName);
    if (!work.Valid()) continue;
    work_ = std::move(work);
    workName_ = std::move(workName);
    writePath_ = ExtractFilePath(path) + workName_ + kPathDelimiter + kNewName;
    return 0;
  }
  return EEXIST;
}

int TFileReplacement::Commit() {
  if (!Replacing()) return 0;
  if (::renameat(work_.Get(), kNewName, parent_.Get(), name_.c_str()) != 0 && errno != ENOENT) {
    return errno;
  }
  RemoveWorkFolder();
  return 0;
}

}  // namespace platform
